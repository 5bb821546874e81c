#pragma once

#include "core/DesktopNotifier.h"

#include <QDBusConnection>

namespace quillvane {

// Notifications through the session's notification server (org.freedesktop.Notifications).
class FreedesktopNotifier : public DesktopNotifier {
public:
    // desktopEntry: the launcher entry's name, by which the server finds the icon.
    FreedesktopNotifier(QDBusConnection bus, QString applicationName, QString desktopEntry);

    QCoro::Task<bool> notify(QString title, QString body) override;

private:
    QDBusConnection m_bus;
    QString m_applicationName;
    QString m_desktopEntry;
};

} // namespace quillvane
