#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>

#include <optional>

// A desktop panel's tray on the session bus, for end-to-end tests: it owns the
// StatusNotifierWatcher name and says a host is there, so applications export their
// icons over D-Bus; it records the items that register and reads and clicks their
// menus the way a panel does, over the exported menu's interface.
class StatusNotifierHost : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    struct Item {
        // The bus name the item is served from, and the process that owns it.
        QString service;
        qint64 processId = 0;
    };
    struct MenuEntry {
        int id = 0;
        QString label;
        bool isEnabled = true;
        bool isSeparator = false;
    };

    StatusNotifierHost();
    ~StatusNotifierHost() override;

    // False when the watcher's name is taken or the bus is out of reach.
    bool isRunning() const { return m_isRunning; }
    const QList<Item>& items() const { return m_items; }

    // A property of the item's org.kde.StatusNotifierItem interface.
    QVariant itemProperty(const Item& item, const QString& name) const;
    // The title of the item's tooltip, the line a panel shows on hovering it.
    QString toolTipTitle(const Item& item) const;
    // The item's menu, top to bottom; none when it cannot be read.
    std::optional<QList<MenuEntry>> menu(const Item& item) const;
    // Clicks the menu entry, as a panel does when the user picks it.
    bool click(const Item& item, int entryId) const;

    QStringList registeredItems() const;
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString& serviceOrPath);
    void RegisterStatusNotifierHost(const QString& service);

signals:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();

private:
    QDBusConnection m_bus;
    QList<Item> m_items;
    bool m_isRunning = false;
};
