#include "platform/linux/permissions/AccessibilityBusPermission.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

namespace quillvane {

namespace {

const QString kService = QStringLiteral("org.a11y.Bus");
const QString kPath = QStringLiteral("/org/a11y/bus");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kStatus = QStringLiteral("org.a11y.Status");
const QString kEnabled = QStringLiteral("IsEnabled");
// The bus launcher answers at once; a desktop without one must not stall the caller.
constexpr int kTimeoutMilliseconds = 500;

} // namespace

AccessibilityBusPermission::AccessibilityBusPermission(QDBusConnection bus, DesktopSwitch desktopSwitch)
    : m_bus(std::move(bus))
    , m_desktopSwitch(std::move(desktopSwitch))
{
}

bool AccessibilityBusPermission::isTrusted() const
{
    QDBusMessage query = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Get"));
    query.setArguments({kStatus, kEnabled});
    const QDBusReply<QDBusVariant> reply = m_bus.call(query, QDBus::Block, kTimeoutMilliseconds);
    return reply.isValid() && reply.value().variant().toBool();
}

bool AccessibilityBusPermission::requestTrust()
{
    QDBusMessage change = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Set"));
    change.setArguments({kStatus, kEnabled, QVariant::fromValue(QDBusVariant(true))});
    m_bus.call(change, QDBus::Block, kTimeoutMilliseconds);
    // Trust is the bus alone: a desktop without the switch may still run one.
    m_desktopSwitch.switchOn();
    return isTrusted();
}

} // namespace quillvane
