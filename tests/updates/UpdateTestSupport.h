#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace quillvane::test {

// One archive entry as a tar writer would store it; every kind our reader refuses can
// be written too.
struct TarEntry {
    enum class Kind { file, directory, symlink, hardlink, characterDevice, fifo };
    QString path;
    QByteArray content;
    Kind kind = Kind::file;
    int mode = 0644;
    QString linkTarget;
};

// A tar archive, compressed with xz when asked, written by libarchive.
QByteArray tarArchive(const QList<TarEntry>& entries, bool xz = false);

// An Ed25519 key made by the openssl tool, and signatures by it.
struct TestSigningKey {
    QString privateKeyPath;
    QByteArray publicKey;  // 32 bytes

    static TestSigningKey generate(const QString& directory);
    QByteArray sign(const QByteArray& message) const;
};

// Every file and folder under root with its type, mode and content: two equal
// snapshots mean a byte-identical tree.
QMap<QString, QByteArray> snapshotTree(const QString& root);

} // namespace quillvane::test
