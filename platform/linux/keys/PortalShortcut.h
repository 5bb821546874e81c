#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace quillvane {

// One shortcut as the desktop portal's GlobalShortcuts interface carries it: (sa{sv}),
// an id and properties such as "description" and "preferred_trigger".
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcuts = QList<PortalShortcut>;

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

// Makes the types known to Qt D-Bus; harmless to call again.
void registerPortalShortcutTypes();

} // namespace quillvane

Q_DECLARE_METATYPE(quillvane::PortalShortcut)
Q_DECLARE_METATYPE(quillvane::PortalShortcuts)
