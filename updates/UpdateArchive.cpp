#include "updates/UpdateArchive.h"

#include <QDir>

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace quillvane {

namespace {

using ArchiveReader = std::unique_ptr<archive, decltype(&archive_read_free)>;

bool writeAll(int descriptor, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

// Creates the file new (never through an existing name or link) and copies the entry's
// data into it, counting against the total.
Result<void, UpdateError> writeFile(archive* reader, const QString& path, mode_t mode, qint64& total,
                                    qint64 largestTotal)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (descriptor < 0)
        return errno == EEXIST ? UpdateError::archiveUnsafe : UpdateError::storageFailed;
    const auto closing = std::unique_ptr<int, void (*)(int*)>(new int(descriptor), [](int* fd) {
        ::close(*fd);
        delete fd;
    });
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    qint64 written = 0;
    for (;;) {
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK || offset != written)
            return UpdateError::archiveUnsafe;
        total += qint64(size);
        if (total > largestTotal)
            return UpdateError::archiveUnsafe;
        if (!writeAll(descriptor, static_cast<const char*>(block), size))
            return UpdateError::storageFailed;
        written += qint64(size);
    }
    if (::fchmod(descriptor, mode) != 0 || ::fsync(descriptor) != 0)
        return UpdateError::storageFailed;
    return {};
}

} // namespace

QString safeArchivePath(const QString& stored)
{
    if (stored.isEmpty() || stored.startsWith(QLatin1Char('/')) || stored.contains(QChar(0)))
        return {};
    QStringList kept;
    for (const QString& part : stored.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QStringLiteral("."))
            continue;
        if (part == QStringLiteral(".."))
            return {};
        kept.append(part);
    }
    return kept.join(QLatin1Char('/'));
}

Result<QStringList, UpdateError> unpackUpdateArchive(QByteArrayView bytes, const QString& destination,
                                                     const UpdateArchiveLimits& limits)
{
    ArchiveReader reader(archive_read_new(), &archive_read_free);
    if (!reader)
        return UpdateError::storageFailed;
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
    if (archive_read_open_memory(reader.get(), bytes.data(), size_t(bytes.size())) != ARCHIVE_OK)
        return UpdateError::archiveUnsafe;

    const QDir root(destination);
    QStringList files;
    qint64 total = 0;
    int entries = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK || ++entries > limits.mostEntries)
            return UpdateError::archiveUnsafe;
        const char* storedPath = archive_entry_pathname_utf8(entry);
        const QString path = safeArchivePath(storedPath ? QString::fromUtf8(storedPath) : QString());
        const mode_t type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) || (type != AE_IFREG && type != AE_IFDIR))
            return UpdateError::archiveUnsafe;
        if (path.isEmpty()) {
            if (type == AE_IFDIR)
                continue;
            return UpdateError::archiveUnsafe;
        }
        const QString target = root.filePath(path);
        // Parents are made as plain folders here; none of them can be a link, since
        // links are never written.
        if (!root.mkpath(type == AE_IFDIR ? path : QFileInfo(path).path()))
            return UpdateError::storageFailed;
        if (type == AE_IFDIR)
            continue;
        const mode_t mode = (archive_entry_perm(entry) & 0111) ? 0755 : 0644;
        const auto written = writeFile(reader.get(), target, mode, total, limits.largestTotal);
        if (!written)
            return written.error();
        files.append(path);
    }
    return files;
}

} // namespace quillvane
