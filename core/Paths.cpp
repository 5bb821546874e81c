#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace quillvane::paths {

namespace {

// QStandardPaths follows the XDG variables and their defaults.
QString writable(QStandardPaths::StandardLocation location)
{
    return QStandardPaths::writableLocation(location);
}

// A folder, not a link, of this user, that nobody else may enter.
bool isPrivateFolder(const QString& folder)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

} // namespace

QString applicationSupportDirectory()
{
    return writable(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quillvane");
}

QString cachesDirectory(const QString& applicationIdentifier)
{
    return writable(QStandardPaths::GenericCacheLocation) + QLatin1Char('/') + applicationIdentifier;
}

Result<QString, FolderProblem> privateRuntimeDirectory(const QString& applicationIdentifier)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime))
        return runtime;
    const QString fallback = cachesDirectory(applicationIdentifier) + QStringLiteral("/runtime");
    QDir().mkpath(QFileInfo(fallback).path());
    const QByteArray path = QFile::encodeName(fallback);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return FolderProblem{QStringLiteral("%1 cannot be made: %2").arg(fallback, qt_error_string(errno))};
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return FolderProblem{QStringLiteral("%1 is not a folder of this user").arg(fallback)};
    // Ours, so ours to close: an earlier version or the user may have opened it.
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return FolderProblem{QStringLiteral("%1 cannot be made private: %2").arg(fallback, qt_error_string(errno))};
    return fallback;
}

QString configurationDirectory()
{
    return writable(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Quillvane");
}

} // namespace quillvane::paths
