#include "platform/linux/notifications/FreedesktopNotifier.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace quillvane {

namespace {
// A session without a server answers at once; one started by the question may take a while.
constexpr int kCallTimeoutMs = 10000;
}

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus, QString applicationName, QString desktopEntry)
    : m_bus(std::move(bus))
    , m_applicationName(std::move(applicationName))
    , m_desktopEntry(std::move(desktopEntry))
{
}

QCoro::Task<bool> FreedesktopNotifier::notify(QString title, QString body)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Replacing none, with the launcher entry's icon, no actions, shown as long as the
    // server shows messages.
    call << m_applicationName << uint(0) << m_desktopEntry << title << body << QStringList()
         << QVariantMap{{QStringLiteral("desktop-entry"), m_desktopEntry}} << int(-1);
    QDBusPendingCall pending = m_bus.asyncCall(call, kCallTimeoutMs);
    co_await pending;
    co_return !pending.isError();
}

} // namespace quillvane
