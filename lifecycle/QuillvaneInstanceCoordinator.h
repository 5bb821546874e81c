#pragma once

#include <QString>

#include <optional>

namespace quillvane {

class RunningProcesses;

// Decides once, before any other service exists, whether this process is the one
// that works (the primary) or a second launch that hands over and quits.
class QuillvaneInstanceCoordinator {
public:
    // lockDirectory is the private per-user runtime folder; the lock file in it is named
    // after applicationIdentifier.
    QuillvaneInstanceCoordinator(const QString& applicationIdentifier, const QString& lockDirectory,
                                 const RunningProcesses& processes);
    ~QuillvaneInstanceCoordinator();
    QuillvaneInstanceCoordinator(const QuillvaneInstanceCoordinator&) = delete;
    QuillvaneInstanceCoordinator& operator=(const QuillvaneInstanceCoordinator&) = delete;

    bool isPrimary() const { return m_isPrimary; }
    std::optional<qint32> primaryProcessIdentifier() const { return m_primaryProcessIdentifier; }
    std::optional<int> lockFileDescriptor() const { return m_lockFileDescriptor; }

    // The activation request's name for a primary with this pid.
    QString activationRequestName(qint32 primaryProcessIdentifier) const;
    QString lockFilePath() const { return m_lockFilePath; }
    // Why no primary is known, in words for stderr; empty when one is.
    QString problem() const { return m_problem; }

    // The primary that receives requests, for a command that must reach it and never
    // become the primary itself; nothing when no copy of ours runs.
    static std::optional<qint32> runningPrimary(const QString& applicationIdentifier, const QString& lockDirectory,
                                                const RunningProcesses& processes);

    // The activation request's name for a primary with this pid.
    static QString requestName(const QString& applicationIdentifier, qint32 primaryProcessIdentifier);

    // The lock file's content as the primary's pid: at most 31 bytes, up to the first
    // NUL, trimmed, a signed 32-bit decimal with an optional sign.
    static std::optional<qint32> parseProcessIdentifier(const QByteArray& content);

private:
    void decide(const RunningProcesses& processes);
    std::optional<qint32> otherRunningInstance(const RunningProcesses& processes) const;
    void writeOwnIdentifier(int descriptor, qint32 ownIdentifier) const;
    static std::optional<qint32> holderIdentifier(int descriptor, const RunningProcesses& processes);
    static std::optional<qint32> readHolderIdentifier(int descriptor);

    QString m_applicationIdentifier;
    QString m_lockDirectory;
    QString m_lockFilePath;
    std::optional<int> m_lockFileDescriptor;
    bool m_isPrimary = false;
    std::optional<qint32> m_primaryProcessIdentifier;
    QString m_problem;
};

} // namespace quillvane
