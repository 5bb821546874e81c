#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillvane {

// The application's build configuration (Info.json, with the key names of an
// information dictionary) and its read-only resources.
class Bundle {
public:
    // Info.json and resources of the installed application, found beside the
    // executable's install prefix (share/quillvane) and then $XDG_DATA_HOME/quillvane.
    // QUILLVANE_BUNDLE_DIR points both at another folder, for tests and tools.
    static const Bundle& main();

    // infoPath may be missing or malformed: the bundle then has no values, and
    // loadError() says why.
    Bundle(const QString& infoPath, QStringList resourceDirectories);

    // CFBundleIdentifier, or "app.quillvane.mac" when the bundle has none.
    QString applicationIdentifier() const;
    std::optional<QString> bundleIdentifier() const { return string(QStringLiteral("CFBundleIdentifier")); }

    // A value of another JSON type reads as absent.
    std::optional<QString> string(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
    // The Quillvane* switches are texts that count only when they equal "YES".
    bool isSwitchOn(const QString& key) const { return string(key) == QStringLiteral("YES"); }

    // The first existing file name.extension in subdirectory of the resource folders.
    std::optional<QString> resourcePath(const QString& name, const QString& extension,
                                        const QString& subdirectory = {}) const;
    QStringList resourceDirectories() const { return m_resourceDirectories; }
    QString infoPath() const { return m_infoPath; }
    QString loadError() const { return m_loadError; }

private:
    QString m_infoPath;
    QJsonObject m_info;
    QStringList m_resourceDirectories;
    QString m_loadError;
};

} // namespace quillvane
