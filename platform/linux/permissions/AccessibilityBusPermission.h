#pragma once

#include "dictation/InputPermissions.h"
#include "platform/linux/permissions/DesktopSwitch.h"

#include <QDBusConnection>

namespace quillvane {

// Accessibility trust on a Linux desktop: the accessibility bus is reachable and
// switched on (org.a11y.Status IsEnabled), which is what makes applications publish
// their text fields. Asking switches it on, and the desktop's own switch with it where
// the desktop has one: browsers look at that switch, not at the bus, when they start.
class AccessibilityBusPermission : public AccessibilityPermission {
public:
    explicit AccessibilityBusPermission(QDBusConnection bus = QDBusConnection::sessionBus(),
                                        DesktopSwitch desktopSwitch = DesktopSwitch());

    bool isTrusted() const override;
    bool requestTrust() override;

private:
    QDBusConnection m_bus;
    DesktopSwitch m_desktopSwitch;
};

} // namespace quillvane
