#include "diagnostics/crash/CrashReportStore.h"

#include "diagnostics/crash/CrashHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace quillvane::crash {

namespace {

QDir::Filters entriesOnly()
{
    return QDir::Files | QDir::System | QDir::Hidden;
}

} // namespace

bool CrashReportStore::prepare() const
{
    const QFileInfo info(m_directory);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    if (::mkdir(QFile::encodeName(m_directory).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat status;
    if (::lstat(QFile::encodeName(m_directory).constData(), &status) != 0)
        return false;
    return S_ISDIR(status.st_mode);
}

QStringList CrashReportStore::takeStoredReports() const
{
    const QDir directory(m_directory);
    const QString pattern = QStringLiteral("crash-*") + QLatin1String(CrashHandler::reportSuffix);
    QStringList reports = directory.entryList({pattern}, QDir::Files, QDir::Name);
    for (const QString& interrupted : directory.entryList({QStringLiteral("crash-*.tmp")}, entriesOnly()))
        QFile::remove(directory.filePath(interrupted));
    while (std::size_t(reports.size()) > CrashHandler::keptReports)
        QFile::remove(directory.filePath(reports.takeFirst()));
    for (QString& report : reports)
        report = directory.filePath(report);
    return reports;
}

Result<CrashReport, CrashReportError> CrashReportStore::read(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return CrashReportError::unreadable;
    return parseCrashReport(file.read(maxReportBytes + 1));
}

void CrashReportStore::remove(const QString& path) const
{
    QFile::remove(path);
}

bool CrashReportStore::purge() const
{
    const QFileInfo info(m_directory);
    if (info.isSymLink())
        return QFile::remove(m_directory);
    if (!info.exists())
        return true;
    return QDir(m_directory).removeRecursively();
}

} // namespace quillvane::crash
