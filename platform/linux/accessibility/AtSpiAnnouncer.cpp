#include "platform/linux/accessibility/AtSpiAnnouncer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>

namespace quillvane {

namespace {

// The connection Qt's accessibility bridge opens to the accessibility bus, by the
// name the bridge gives it.
constexpr auto bridgeConnectionName = "a11y";
// The bus's "assertive" politeness: announced at once, over what is being read.
constexpr int assertive = 2;

} // namespace

void AtSpiAnnouncer::announce(const QString& text)
{
    QDBusConnection bus(QString::fromLatin1(bridgeConnectionName));
    if (!bus.isConnected() || text.isEmpty())
        return;
    QDBusMessage event = QDBusMessage::createSignal(QStringLiteral("/org/a11y/atspi/accessible/root"),
                                                    QStringLiteral("org.a11y.atspi.Event.Object"),
                                                    QStringLiteral("Announcement"));
    event << QString() << assertive << 0 << QVariant::fromValue(QDBusVariant(text)) << QVariantMap();
    bus.send(event);
}

} // namespace quillvane
