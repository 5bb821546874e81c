#include "models/PartialFile.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace quillvane {

namespace {

FileWriteFailure failureFromErrno()
{
    const int error = errno;
    return {error == ENOSPC || error == EDQUOT || error == EFBIG, qt_error_string(error)};
}

} // namespace

PartialFile::PartialFile(QString finalPath)
    : m_finalPath(std::move(finalPath))
{
}

PartialFile::~PartialFile()
{
    close();
}

Result<void, FileWriteFailure> PartialFile::open(bool keepContents)
{
    close();
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (keepContents ? O_APPEND : O_TRUNC);
    m_descriptor = ::open(QFile::encodeName(partialPath()).constData(), flags, 0644);
    if (m_descriptor < 0)
        return failureFromErrno();
    return {};
}

Result<void, FileWriteFailure> PartialFile::write(const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(m_descriptor, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written == 0)
            errno = EIO;
        if (written <= 0)
            return failureFromErrno();
        data += written;
        left -= written;
    }
    return {};
}

Result<void, FileWriteFailure> PartialFile::truncate()
{
    if (::ftruncate(m_descriptor, 0) != 0)
        return failureFromErrno();
    return {};
}

Result<void, FileWriteFailure> PartialFile::commit()
{
    if (m_descriptor < 0) {
        if (auto opened = open(true); !opened)
            return opened;
    }
    if (::fsync(m_descriptor) != 0)
        return failureFromErrno();
    close();
    if (std::rename(QFile::encodeName(partialPath()).constData(), QFile::encodeName(m_finalPath).constData()) != 0)
        return failureFromErrno();
    return {};
}

void PartialFile::discard()
{
    close();
    QFile::remove(partialPath());
}

void PartialFile::close()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

} // namespace quillvane
