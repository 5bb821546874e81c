#include "core/Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStandardPaths>

namespace quillvane {

namespace {

QStringList defaultResourceDirectories()
{
    const QString overridden = qEnvironmentVariable("QUILLVANE_BUNDLE_DIR");
    if (!overridden.isEmpty())
        return {overridden};
    // The executable sits in <prefix>/bin, both installed and in the build tree.
    const QString prefixShare = QDir(QCoreApplication::applicationDirPath())
                                    .absoluteFilePath(QStringLiteral("../share/quillvane"));
    const QString userData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/quillvane");
    return {QDir::cleanPath(prefixShare), userData};
}

} // namespace

const Bundle& Bundle::main()
{
    static const Bundle bundle = [] {
        const QStringList directories = defaultResourceDirectories();
        return Bundle(directories.first() + QStringLiteral("/Info.json"), directories);
    }();
    return bundle;
}

Bundle::Bundle(const QString& infoPath, QStringList resourceDirectories)
    : m_infoPath(infoPath)
    , m_resourceDirectories(std::move(resourceDirectories))
{
    QFile file(infoPath);
    if (!file.open(QIODevice::ReadOnly)) {
        m_loadError = QStringLiteral("The application information %1 could not be read: %2")
                          .arg(infoPath, file.errorString());
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject()) {
        m_loadError = QStringLiteral("The application information %1 is not a JSON object: %2")
                          .arg(infoPath, parseError.errorString());
        return;
    }
    m_info = document.object();
}

QString Bundle::applicationIdentifier() const
{
    return bundleIdentifier().value_or(QStringLiteral("app.quillvane.mac"));
}

std::optional<QString> Bundle::string(const QString& key) const
{
    const QJsonValue value = m_info.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

std::optional<bool> Bundle::boolean(const QString& key) const
{
    const QJsonValue value = m_info.value(key);
    return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
}

std::optional<QString> Bundle::resourcePath(const QString& name, const QString& extension,
                                            const QString& subdirectory) const
{
    QString relative = extension.isEmpty() ? name : name + QLatin1Char('.') + extension;
    if (!subdirectory.isEmpty())
        relative = subdirectory + QLatin1Char('/') + relative;
    for (const QString& directory : m_resourceDirectories) {
        const QFileInfo candidate(QDir(directory).filePath(relative));
        if (candidate.isFile())
            return candidate.absoluteFilePath();
    }
    return std::nullopt;
}

} // namespace quillvane
