#pragma once

#include "lifecycle/RunningProcesses.h"

namespace quillvane {

// Reads /proc: a process counts when its exe link names our executable.
class ProcRunningProcesses final : public RunningProcesses {
public:
    qint32 ownProcessIdentifier() const override;
    QList<qint32> sameExecutableProcessIdentifiers() const override;
};

} // namespace quillvane
