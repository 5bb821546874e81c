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

} // namespace quillvane
