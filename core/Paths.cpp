#include "core/Paths.h"

#include <QDir>
#include <QStandardPaths>

namespace quillvane::paths {

namespace {

// QStandardPaths follows the XDG variables and their defaults.
QString writable(QStandardPaths::StandardLocation location)
{
    return QStandardPaths::writableLocation(location);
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

QString temporaryDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime;
    return QDir::tempPath();
}

QString configurationDirectory()
{
    return writable(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Quillvane");
}

} // namespace quillvane::paths
