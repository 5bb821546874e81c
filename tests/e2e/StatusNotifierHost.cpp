#include "tests/e2e/StatusNotifierHost.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDateTime>

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
constexpr int kCallTimeout = 10000;

// A layout node is (id, properties, children as variants of nodes); the root is the
// menu itself, its children the entries.
void readEntries(const QDBusArgument& node, bool isRoot, QList<StatusNotifierHost::MenuEntry>& entries)
{
    int id = 0;
    QVariantMap properties;
    node.beginStructure();
    node >> id >> properties;
    if (!isRoot) {
        StatusNotifierHost::MenuEntry entry;
        entry.id = id;
        entry.label = properties.value(QStringLiteral("label")).toString();
        entry.isEnabled = properties.value(QStringLiteral("enabled"), true).toBool();
        entry.isSeparator = properties.value(QStringLiteral("type")).toString() == QLatin1String("separator");
        entries.append(entry);
    }
    node.beginArray();
    while (!node.atEnd()) {
        QDBusVariant child;
        node >> child;
        readEntries(qvariant_cast<QDBusArgument>(child.variant()), false, entries);
    }
    node.endArray();
    node.endStructure();
}

} // namespace

StatusNotifierHost::StatusNotifierHost()
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("status-notifier-host")))
{
    m_isRunning = m_bus.isConnected()
                  && m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                              | QDBusConnection::ExportAllProperties)
                  && m_bus.registerService(watcherService);
}

StatusNotifierHost::~StatusNotifierHost()
{
    // Gone with the test: the next application to start finds no tray on the bus.
    m_bus.unregisterService(watcherService);
    m_bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    QDBusConnection::disconnectFromBus(QStringLiteral("status-notifier-host"));
}

QStringList StatusNotifierHost::registeredItems() const
{
    QStringList services;
    for (const Item& item : m_items)
        services << item.service;
    return services;
}

void StatusNotifierHost::RegisterStatusNotifierItem(const QString& serviceOrPath)
{
    // An item names its bus name, or only its object path on the caller's connection.
    const QString service = serviceOrPath.startsWith(QLatin1Char('/')) ? message().service() : serviceOrPath;
    const QDBusReply<uint> pid = m_bus.interface()->servicePid(service);
    m_items.append({service, pid.isValid() ? qint64(pid.value()) : 0});
    emit StatusNotifierItemRegistered(service);
}

void StatusNotifierHost::RegisterStatusNotifierHost(const QString&)
{
    emit StatusNotifierHostRegistered();
}

QVariant StatusNotifierHost::itemProperty(const Item& item, const QString& name) const
{
    QDBusMessage get = QDBusMessage::createMethodCall(item.service, QStringLiteral("/StatusNotifierItem"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << itemInterface << name;
    const QDBusMessage reply = m_bus.call(get, QDBus::Block, kCallTimeout);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
}

QString StatusNotifierHost::toolTipTitle(const Item& item) const
{
    // (icon name, icon pixmaps as (width, height, bytes), title, description)
    const QVariant toolTip = itemProperty(item, QStringLiteral("ToolTip"));
    if (!toolTip.canConvert<QDBusArgument>())
        return {};
    const QDBusArgument argument = qvariant_cast<QDBusArgument>(toolTip);
    QString iconName;
    QString title;
    argument.beginStructure();
    argument >> iconName;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray pixels;
        argument.beginStructure();
        argument >> width >> height >> pixels;
        argument.endStructure();
    }
    argument.endArray();
    argument >> title;
    return title;
}

std::optional<QList<StatusNotifierHost::MenuEntry>> StatusNotifierHost::menu(const Item& item) const
{
    const QString path = qvariant_cast<QDBusObjectPath>(itemProperty(item, QStringLiteral("Menu"))).path();
    if (path.isEmpty())
        return std::nullopt;
    // A panel says the menu is about to show before it reads it.
    QDBusMessage aboutToShow =
        QDBusMessage::createMethodCall(item.service, path, menuInterface, QStringLiteral("AboutToShow"));
    aboutToShow << 0;
    (void)m_bus.call(aboutToShow, QDBus::Block, kCallTimeout);
    QDBusMessage layout = QDBusMessage::createMethodCall(item.service, path, menuInterface, QStringLiteral("GetLayout"));
    layout << 0 << -1 << QStringList();
    const QDBusMessage reply = m_bus.call(layout, QDBus::Block, kCallTimeout);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return std::nullopt;
    QList<MenuEntry> entries;
    readEntries(qvariant_cast<QDBusArgument>(reply.arguments().at(1)), true, entries);
    return entries;
}

bool StatusNotifierHost::click(const Item& item, int entryId) const
{
    const QString path = qvariant_cast<QDBusObjectPath>(itemProperty(item, QStringLiteral("Menu"))).path();
    if (path.isEmpty())
        return false;
    QDBusMessage event = QDBusMessage::createMethodCall(item.service, path, menuInterface, QStringLiteral("Event"));
    event << entryId << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0))
          << uint(QDateTime::currentSecsSinceEpoch());
    return m_bus.call(event, QDBus::Block, kCallTimeout).type() == QDBusMessage::ReplyMessage;
}
