#pragma once

#include <QList>

namespace quillvane {

// Other processes running the same executable as this one: the Linux reading of
// "running applications with the same identifier".
class RunningProcesses {
public:
    virtual ~RunningProcesses() = default;
    virtual qint32 ownProcessIdentifier() const = 0;
    virtual QList<qint32> sameExecutableProcessIdentifiers() const = 0;
};

// Reads /proc: a process counts when its exe link names our executable.
class ProcRunningProcesses final : public RunningProcesses {
public:
    qint32 ownProcessIdentifier() const override;
    QList<qint32> sameExecutableProcessIdentifiers() const override;
};

} // namespace quillvane
