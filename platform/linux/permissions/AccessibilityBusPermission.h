#pragma once

#include "dictation/InputPermissions.h"

#include <QDBusConnection>

namespace quillvane {

// Accessibility trust on a Linux desktop: the accessibility bus is reachable and
// switched on (org.a11y.Status IsEnabled), which is what makes applications publish
// their text fields. Asking switches it on, as the desktop's own setting does.
class AccessibilityBusPermission : public AccessibilityPermission {
public:
    explicit AccessibilityBusPermission(QDBusConnection bus = QDBusConnection::sessionBus());

    bool isTrusted() const override;
    bool requestTrust() override;

private:
    QDBusConnection m_bus;
};

} // namespace quillvane
