#include "tests/updates/UpdateTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

namespace quillvane::test {

namespace {

la_ssize_t appendTo(archive*, void* buffer, const void* data, size_t size)
{
    static_cast<QByteArray*>(buffer)->append(static_cast<const char*>(data), qsizetype(size));
    return la_ssize_t(size);
}

mode_t typeOf(TarEntry::Kind kind)
{
    switch (kind) {
    case TarEntry::Kind::directory:
        return AE_IFDIR;
    case TarEntry::Kind::symlink:
        return AE_IFLNK;
    case TarEntry::Kind::characterDevice:
        return AE_IFCHR;
    case TarEntry::Kind::fifo:
        return AE_IFIFO;
    case TarEntry::Kind::file:
    case TarEntry::Kind::hardlink:
        break;
    }
    return AE_IFREG;
}

} // namespace

QByteArray tarArchive(const QList<TarEntry>& entries, bool xz)
{
    QByteArray bytes;
    archive* writer = archive_write_new();
    archive_write_set_format_pax_restricted(writer);
    if (xz)
        archive_write_add_filter_xz(writer);
    archive_write_set_bytes_in_last_block(writer, 1);
    archive_write_open(writer, &bytes, nullptr, appendTo, nullptr);
    for (const TarEntry& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, item.path.toUtf8().constData());
        archive_entry_set_filetype(entry, typeOf(item.kind));
        archive_entry_set_perm(entry, mode_t(item.mode));
        if (item.kind == TarEntry::Kind::symlink)
            archive_entry_set_symlink_utf8(entry, item.linkTarget.toUtf8().constData());
        if (item.kind == TarEntry::Kind::hardlink)
            archive_entry_set_hardlink_utf8(entry, item.linkTarget.toUtf8().constData());
        const bool hasData = item.kind == TarEntry::Kind::file;
        archive_entry_set_size(entry, hasData ? item.content.size() : 0);
        archive_write_header(writer, entry);
        if (hasData)
            archive_write_data(writer, item.content.constData(), size_t(item.content.size()));
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    return bytes;
}

TestSigningKey TestSigningKey::generate(const QString& directory)
{
    TestSigningKey key;
    key.privateKeyPath = QDir(directory).filePath(QStringLiteral("signing-key.pem"));
    QProcess::execute(QStringLiteral("openssl"), {"genpkey", "-algorithm", "ed25519", "-out", key.privateKeyPath});
    QProcess publicKey;
    publicKey.start(QStringLiteral("openssl"), {"pkey", "-in", key.privateKeyPath, "-pubout", "-outform", "DER"});
    publicKey.waitForFinished();
    // The DER form of an Ed25519 public key ends with its 32 raw bytes.
    key.publicKey = publicKey.readAllStandardOutput().right(32);
    return key;
}

QByteArray TestSigningKey::sign(const QByteArray& message) const
{
    QTemporaryFile input;
    input.open();
    input.write(message);
    input.flush();
    QProcess signer;
    signer.start(QStringLiteral("openssl"), {"pkeyutl", "-sign", "-inkey", privateKeyPath, "-rawin", "-in", input.fileName()});
    signer.waitForFinished();
    return signer.readAllStandardOutput();
}

QMap<QString, QByteArray> snapshotTree(const QString& root)
{
    QMap<QString, QByteArray> snapshot;
    QDirIterator entries(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        struct stat status;
        ::lstat(QFile::encodeName(path).constData(), &status);
        QByteArray description = QByteArray::number(status.st_mode, 8);
        if (S_ISREG(status.st_mode)) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            description += ':' + file.readAll();
        }
        snapshot.insert(QDir(root).relativeFilePath(path), description);
    }
    return snapshot;
}

} // namespace quillvane::test
