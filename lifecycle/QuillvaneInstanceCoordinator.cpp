#include "lifecycle/QuillvaneInstanceCoordinator.h"

#include "lifecycle/ActivationChannel.h"
#include "lifecycle/RunningProcesses.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quillvane {

namespace {
constexpr ssize_t kMaxLockContentBytes = 31;
constexpr std::chrono::milliseconds kHolderWritePatience{500};
constexpr std::chrono::milliseconds kHolderReadInterval{5};

// Another copy of ours, not this process, that receives activation requests.
std::optional<qint32> observingCopy(const QString& applicationIdentifier, const QString& lockDirectory,
                                    const RunningProcesses& processes)
{
    const qint32 own = processes.ownProcessIdentifier();
    for (const qint32 pid : processes.sameExecutableProcessIdentifiers()) {
        if (pid != own && ActivationChannel::isObserved(lockDirectory, QuillvaneInstanceCoordinator::requestName(applicationIdentifier, pid)))
            return pid;
    }
    return std::nullopt;
}
} // namespace

QuillvaneInstanceCoordinator::QuillvaneInstanceCoordinator(const QString& applicationIdentifier,
                                                           const QString& lockDirectory,
                                                           const RunningProcesses& processes)
    : m_applicationIdentifier(applicationIdentifier)
    , m_lockDirectory(lockDirectory)
    , m_lockFilePath(QDir(lockDirectory).filePath(applicationIdentifier + QStringLiteral(".instance.lock")))
{
    decide(processes);
}

QuillvaneInstanceCoordinator::~QuillvaneInstanceCoordinator()
{
    if (!m_lockFileDescriptor)
        return;
    ::flock(*m_lockFileDescriptor, LOCK_UN);
    ::close(*m_lockFileDescriptor);
}

QString QuillvaneInstanceCoordinator::activationRequestName(qint32 primaryProcessIdentifier) const
{
    return requestName(m_applicationIdentifier, primaryProcessIdentifier);
}

QString QuillvaneInstanceCoordinator::requestName(const QString& applicationIdentifier, qint32 primaryProcessIdentifier)
{
    return applicationIdentifier + QStringLiteral(".activate.") + QString::number(primaryProcessIdentifier);
}

std::optional<qint32> QuillvaneInstanceCoordinator::runningPrimary(const QString& applicationIdentifier,
                                                                  const QString& lockDirectory,
                                                                  const RunningProcesses& processes)
{
    const QString lockPath = QDir(lockDirectory).filePath(applicationIdentifier + QStringLiteral(".instance.lock"));
    const int descriptor = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    std::optional<qint32> holder;
    if (descriptor >= 0) {
        // A lock we could share is held by nobody: no copy is running under it. The
        // holder's socket, named after its pid in this private folder, is the proof that
        // it runs, also where its executable was replaced by an update meanwhile.
        if (::flock(descriptor, LOCK_SH | LOCK_NB) != 0)
            holder = readHolderIdentifier(descriptor);
        ::close(descriptor);
    }
    if (holder && ActivationChannel::isObserved(lockDirectory, requestName(applicationIdentifier, *holder)))
        return holder;
    return observingCopy(applicationIdentifier, lockDirectory, processes);
}

void QuillvaneInstanceCoordinator::decide(const RunningProcesses& processes)
{
    // Not following a link: should the folder ever be one others can write to, a link
    // planted there must not make us truncate one of our own files.
    const QByteArray path = QFile::encodeName(m_lockFilePath);
    const int descriptor = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        m_problem = QStringLiteral("The instance lock %1 cannot be opened: %2.")
                        .arg(m_lockFilePath, QString::fromLocal8Bit(std::strerror(errno)));
        m_primaryProcessIdentifier = otherRunningInstance(processes);
        return;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        m_primaryProcessIdentifier = holderIdentifier(descriptor, processes);
        if (!m_primaryProcessIdentifier)
            m_problem = QStringLiteral("Another copy holds the instance lock %1, but the lock does not say "
                                       "which process it is.").arg(m_lockFilePath);
        ::close(descriptor);
        return;
    }
    const qint32 ownIdentifier = processes.ownProcessIdentifier();
    writeOwnIdentifier(descriptor, ownIdentifier);
    if (const std::optional<qint32> other = otherRunningInstance(processes)) {
        // Another copy runs without the lock (its lock file was removed, say): defer to it.
        ::flock(descriptor, LOCK_UN);
        ::close(descriptor);
        m_primaryProcessIdentifier = other;
        return;
    }
    m_lockFileDescriptor = descriptor;
    m_isPrimary = true;
    m_primaryProcessIdentifier = ownIdentifier;
}

// Another copy counts as running once it has become the primary and receives activation
// requests. A copy that is only starting does not: copies launched together would
// otherwise each defer to the other and all quit.
std::optional<qint32> QuillvaneInstanceCoordinator::otherRunningInstance(const RunningProcesses& processes) const
{
    return observingCopy(m_applicationIdentifier, m_lockDirectory, processes);
}

// The holder writes its pid just after taking the lock, so a copy that reads in between
// finds an empty file or the previous holder's pid: it reads again, briefly, until the
// text names a running copy of ours.
std::optional<qint32> QuillvaneInstanceCoordinator::holderIdentifier(int descriptor,
                                                                     const RunningProcesses& processes)
{
    const auto deadline = std::chrono::steady_clock::now() + kHolderWritePatience;
    for (;;) {
        const std::optional<qint32> holder = readHolderIdentifier(descriptor);
        if (holder && processes.sameExecutableProcessIdentifiers().contains(*holder))
            return holder;
        if (std::chrono::steady_clock::now() >= deadline)
            return holder;
        std::this_thread::sleep_for(kHolderReadInterval);
    }
}

void QuillvaneInstanceCoordinator::writeOwnIdentifier(int descriptor, qint32 ownIdentifier) const
{
    // Failures here only leave the advisory pid text empty or partial.
    const QByteArray line = QByteArray::number(ownIdentifier) + '\n';
    [[maybe_unused]] const int truncated = ::ftruncate(descriptor, 0);
    [[maybe_unused]] const off_t offset = ::lseek(descriptor, 0, SEEK_SET);
    [[maybe_unused]] const ssize_t written = ::write(descriptor, line.constData(), static_cast<size_t>(line.size()));
}

std::optional<qint32> QuillvaneInstanceCoordinator::readHolderIdentifier(int descriptor)
{
    char buffer[kMaxLockContentBytes];
    if (::lseek(descriptor, 0, SEEK_SET) < 0)
        return std::nullopt;
    const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
    if (count <= 0)
        return std::nullopt;
    return parseProcessIdentifier(QByteArray(buffer, static_cast<qsizetype>(count)));
}

std::optional<qint32> QuillvaneInstanceCoordinator::parseProcessIdentifier(const QByteArray& content)
{
    QByteArray text = content.left(kMaxLockContentBytes);
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    text = text.trimmed();
    if (text.startsWith('+'))
        text.remove(0, 1);
    // from_chars takes a minus of its own, so "+-" must be refused here.
    if (text.isEmpty() || (content.trimmed().startsWith('+') && text.startsWith('-')))
        return std::nullopt;
    qint32 value = 0;
    const char* end = text.constData() + text.size();
    const auto [stop, error] = std::from_chars(text.constData(), end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

} // namespace quillvane
