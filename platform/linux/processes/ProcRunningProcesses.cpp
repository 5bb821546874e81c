#include "platform/linux/processes/ProcRunningProcesses.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace quillvane {

qint32 ProcRunningProcesses::ownProcessIdentifier() const
{
    return static_cast<qint32>(::getpid());
}

QList<qint32> ProcRunningProcesses::sameExecutableProcessIdentifiers() const
{
    const QString ownExecutable = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    QList<qint32> identifiers;
    if (ownExecutable.isEmpty())
        return identifiers;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isNumber = false;
        const qint32 pid = entry.toInt(&isNumber);
        if (!isNumber)
            continue;
        // Processes of other users, and ones that exit meanwhile, give an empty target.
        const QString executable = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        if (executable == ownExecutable)
            identifiers.append(pid);
    }
    return identifiers;
}

} // namespace quillvane
