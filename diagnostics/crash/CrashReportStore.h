#pragma once

#include "diagnostics/crash/CrashReport.h"

#include <QString>
#include <QStringList>

namespace quillvane::crash {

// The folder of stored crash reports, owner-only. The crash handler writes into it;
// this side prepares it, reads and deletes reports, and purges it.
class CrashReportStore {
public:
    explicit CrashReportStore(QString directory) : m_directory(std::move(directory)) {}

    QString directory() const { return m_directory; }

    // Creates the folder (and its parents) with permissions 0700. False when it cannot
    // be made, or when it is, or cannot be told not to be, a symbolic link.
    [[nodiscard]] bool prepare() const;
    // The newest reports, at most CrashHandler::keptReports, oldest first; older ones and
    // the leftovers of interrupted writes are deleted.
    QStringList takeStoredReports() const;
    [[nodiscard]] Result<CrashReport, CrashReportError> read(const QString& path) const;
    void remove(const QString& path) const;
    // Deletes the folder and everything in it; a symbolic link in its place is removed
    // itself, never followed. True when nothing is left.
    [[nodiscard]] bool purge() const;

private:
    QString m_directory;
};

} // namespace quillvane::crash
