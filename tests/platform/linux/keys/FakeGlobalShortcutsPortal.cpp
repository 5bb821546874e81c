// A desktop portal with GlobalShortcuts on the session bus, for the key source's
// tests: a real D-Bus peer that owns org.freedesktop.portal.Desktop. The test drives
// it through stdin, one command a line:
//   press | release      the bound shortcut goes down or up
//   close                the desktop ends the session
//   decline | accept     how the next binding dialogs are answered
//   forget               bindings last one session only, as on some desktops
// and reads on stdout: "ready", then "prompt N" for each binding dialog shown and
// "bind N" for each BindShortcuts call.
#include "platform/linux/keys/PortalShortcut.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

using namespace quillvane;

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Options arrive as D-Bus arguments still to be read.
QVariantMap options(const QVariant& argument)
{
    return argument.canConvert<QDBusArgument>() ? qdbus_cast<QVariantMap>(argument.value<QDBusArgument>())
                                                : argument.toMap();
}
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

class FakePortal : public QDBusVirtualObject {
public:
    explicit FakePortal(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        const QString member = message.member();
        if (message.interface() == QStringLiteral("org.freedesktop.DBus.Properties") && member == "Get") {
            if (message.arguments().value(0).toString() != kInterface)
                return false;
            m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
            return true;
        }
        if (message.interface() == QStringLiteral("org.freedesktop.portal.Session") && member == "Close") {
            if (message.path() == m_session)
                m_session.clear();
            m_bus.send(message.createReply());
            return true;
        }
        if (message.interface() != kInterface)
            return false;
        const QVariantList arguments = message.arguments();
        if (member == "CreateSession")
            return createSession(message, options(arguments.value(0)));
        if (member == "ListShortcuts")
            return answer(message, options(arguments.value(1)), 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(m_bound)}});
        if (member == "BindShortcuts")
            return bind(message, arguments);
        return false;
    }

    void command(const QByteArray& line)
    {
        if (line == "press" || line == "release")
            emitShortcutSignal(line == "press" ? "Activated" : "Deactivated");
        else if (line == "close")
            closeSession();
        else if (line == "decline" || line == "accept")
            m_declines = line == "decline";
        else if (line == "forget")
            m_forgetsBindings = true;
    }

private:
    bool createSession(const QDBusMessage& message, const QVariantMap& sessionOptions)
    {
        if (m_forgetsBindings)
            m_bound.clear();
        m_session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                        .arg(sender(message), sessionOptions.value(QStringLiteral("session_handle_token")).toString());
        return answer(message, sessionOptions, 0, {{QStringLiteral("session_handle"), m_session}});
    }

    bool bind(const QDBusMessage& message, const QVariantList& arguments)
    {
        report(QStringLiteral("bind %1").arg(++m_bindCalls));
        const auto requested = qdbus_cast<PortalShortcuts>(arguments.value(1).value<QDBusArgument>());
        const bool isKnown = !m_remembered.isEmpty() && requested.size() == 1
                             && requested.front().id == m_remembered.front().id;
        // The dialog shows only for shortcuts the user has not confirmed before.
        if (!isKnown)
            report(QStringLiteral("prompt %1").arg(++m_prompts));
        if (!isKnown && m_declines)
            return answer(message, options(arguments.value(3)), 1, {});
        m_bound = requested;
        m_remembered = requested;
        return answer(message, options(arguments.value(3)), 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(m_bound)}});
    }

    // Replies with the request path, then answers on it as a portal does.
    bool answer(const QDBusMessage& message, const QVariantMap& requestOptions, uint response,
                const QVariantMap& results)
    {
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(sender(message), requestOptions.value(QStringLiteral("handle_token")).toString());
        m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
        signal << response << results;
        m_bus.send(signal);
        return true;
    }

    void emitShortcutSignal(const char* name)
    {
        if (m_session.isEmpty() || m_bound.isEmpty())
            return;
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QString::fromLatin1(name));
        signal << QVariant::fromValue(QDBusObjectPath(m_session)) << m_bound.front().id << qulonglong(0)
               << QVariantMap();
        m_bus.send(signal);
    }

    void closeSession()
    {
        if (m_session.isEmpty())
            return;
        QDBusMessage signal = QDBusMessage::createSignal(m_session, QStringLiteral("org.freedesktop.portal.Session"),
                                                         QStringLiteral("Closed"));
        signal << QVariantMap();
        m_bus.send(signal);
        m_session.clear();
    }

    static QString sender(const QDBusMessage& message)
    {
        QString name = message.service().mid(1);
        return name.replace(QLatin1Char('.'), QLatin1Char('_'));
    }

    static void report(const QString& line)
    {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    }

    QDBusConnection m_bus;
    QString m_session;
    PortalShortcuts m_bound;
    PortalShortcuts m_remembered;
    bool m_declines = false;
    bool m_forgetsBindings = false;
    int m_prompts = 0;
    int m_bindCalls = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    registerPortalShortcutTypes();
    QDBusConnection bus = QDBusConnection::sessionBus();
    FakePortal portal(bus);
    if (!bus.registerVirtualObject(kPath, &portal, QDBusConnection::SubPath)
        || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "cannot own the portal's name: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[256];
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(chunk, count);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            portal.command(pending.left(end).trimmed());
            pending.remove(0, end + 1);
        }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}
