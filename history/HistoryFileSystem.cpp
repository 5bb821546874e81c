#include "history/HistoryFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillvane {
namespace {

constexpr mode_t privateDirectoryMode = 0700;
constexpr mode_t privateFileMode = 0600;

HistoryError systemError(const char* call, const QString& path, int error = errno)
{
    return HistoryError::file(HistoryFileError::fileSystem,
                              QStringLiteral("%1 %2: %3").arg(QLatin1String(call), path, qt_error_string(error)));
}

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

HistoryStatus writeAll(int descriptor, QByteArrayView bytes, const QString& path)
{
    const char* data = bytes.data();
    qsizetype remaining = bytes.size();
    while (remaining > 0) {
        const ssize_t written = ::write(descriptor, data, std::size_t(remaining));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return systemError("write", path);
        data += written;
        remaining -= written;
    }
    return {};
}

HistoryStatus makeDirectory(const QString& path)
{
    const QByteArray native = nativePath(path);
    if (::mkdir(native.constData(), privateDirectoryMode) == 0)
        return {};
    if (errno == ENOENT) {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            return systemError("mkdir", path);
        if (auto status = makeDirectory(parent); !status)
            return status;
        if (::mkdir(native.constData(), privateDirectoryMode) == 0 || errno == EEXIST)
            return {};
        return systemError("mkdir", path);
    }
    struct stat info {};
    if (errno == EEXIST && ::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode))
        return {};
    return systemError("mkdir", path, errno == EEXIST ? ENOTDIR : errno);
}

class PosixAppendableFile final : public AppendableFile {
public:
    PosixAppendableFile(int descriptor, QString path) : m_descriptor(descriptor), m_path(std::move(path)) {}
    ~PosixAppendableFile() override
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }

    HistoryStatus append(QByteArrayView bytes) override
    {
        if (m_descriptor < 0)
            return systemError("write", m_path, EBADF);
        return writeAll(m_descriptor, bytes, m_path);
    }

    HistoryStatus truncate(qint64 size) override
    {
        if (m_descriptor < 0)
            return systemError("ftruncate", m_path, EBADF);
        if (::ftruncate(m_descriptor, off_t(size)) != 0)
            return systemError("ftruncate", m_path);
        if (::lseek(m_descriptor, off_t(size), SEEK_SET) < 0)
            return systemError("lseek", m_path);
        return {};
    }

    HistoryStatus synchronize() override
    {
        if (m_descriptor < 0 || ::fsync(m_descriptor) != 0)
            return systemError("fsync", m_path, m_descriptor < 0 ? EBADF : errno);
        return {};
    }

    HistoryStatus close() override
    {
        if (m_descriptor < 0)
            return {};
        const int result = ::close(m_descriptor);
        m_descriptor = -1;
        if (result != 0)
            return systemError("close", m_path);
        return {};
    }

private:
    int m_descriptor;
    QString m_path;
};

} // namespace

HistoryStatus PosixHistoryFileSystem::createPrivateDirectory(const QString& path)
{
    if (auto status = makeDirectory(path); !status)
        return status;
    if (::chmod(nativePath(path).constData(), privateDirectoryMode) != 0)
        return systemError("chmod", path);
    return {};
}

bool PosixHistoryFileSystem::exists(const QString& path)
{
    struct stat info {};
    return ::stat(nativePath(path).constData(), &info) == 0;
}

HistoryResult<QByteArray> PosixHistoryFileSystem::readFile(const QString& path)
{
    const int descriptor = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return systemError("open", path);
    QByteArray contents;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            const int error = errno;
            ::close(descriptor);
            return systemError("read", path, error);
        }
        if (count == 0)
            break;
        contents.append(buffer, count);
    }
    ::close(descriptor);
    return contents;
}

HistoryStatus PosixHistoryFileSystem::replaceFile(const QString& path, QByteArrayView bytes)
{
    const QFileInfo target(path);
    QByteArray temporary = nativePath(target.path() + QStringLiteral("/.") + target.fileName()
                                      + QStringLiteral(".XXXXXX"));
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0)
        return systemError("mkostemp", path);
    const QString temporaryPath = QFile::decodeName(temporary);
    // The permissions are set before the new file takes the old one's place, so a
    // reported failure never leaves new content behind.
    HistoryStatus status = writeAll(descriptor, bytes, temporaryPath);
    if (status && ::fchmod(descriptor, privateFileMode) != 0)
        status = systemError("fchmod", temporaryPath);
    if (status && ::fsync(descriptor) != 0)
        status = systemError("fsync", temporaryPath);
    if (::close(descriptor) != 0 && status)
        status = systemError("close", temporaryPath);
    if (status && ::rename(temporary.constData(), nativePath(path).constData()) != 0)
        status = systemError("rename", path);
    if (!status)
        ::unlink(temporary.constData());
    return status;
}

HistoryStatus PosixHistoryFileSystem::makeOwnerOnly(const QString& path)
{
    if (::chmod(nativePath(path).constData(), privateFileMode) != 0)
        return systemError("chmod", path);
    return {};
}

HistoryStatus PosixHistoryFileSystem::removeItem(const QString& path)
{
    const QByteArray native = nativePath(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0)
        return systemError("lstat", path);
    if (!S_ISDIR(info.st_mode)) {
        if (::unlink(native.constData()) != 0)
            return systemError("unlink", path);
        return {};
    }
    if (!QDir(path).removeRecursively())
        return systemError("rmdir", path, EACCES);
    return {};
}

HistoryStatus PosixHistoryFileSystem::moveItem(const QString& from, const QString& to)
{
    if (::rename(nativePath(from).constData(), nativePath(to).constData()) != 0)
        return systemError("rename", from);
    return {};
}

HistoryResult<QStringList> PosixHistoryFileSystem::directoryEntries(const QString& path)
{
    DIR* directory = ::opendir(nativePath(path).constData());
    if (!directory)
        return systemError("opendir", path);
    QStringList names;
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(QFile::decodeName(name));
    }
    const int error = errno;
    ::closedir(directory);
    if (error != 0)
        return systemError("readdir", path, error);
    return names;
}

HistoryResult<std::unique_ptr<AppendableFile>> PosixHistoryFileSystem::createNewFile(const QString& path)
{
    const int descriptor =
        ::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, privateFileMode);
    if (descriptor < 0)
        return systemError("open", path);
    if (::fchmod(descriptor, privateFileMode) != 0) {
        const int error = errno;
        ::close(descriptor);
        ::unlink(nativePath(path).constData());
        return systemError("fchmod", path, error);
    }
    return std::unique_ptr<AppendableFile>(std::make_unique<PosixAppendableFile>(descriptor, path));
}

} // namespace quillvane
