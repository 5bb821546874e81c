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
#include "tests/support/FakePortalPeer.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>

using namespace quillvane;
using namespace quillvane::testing;

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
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
            replyPortalVersion(m_bus, message);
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
            return createSession(message, portalOptions(arguments.value(0)));
        if (member == "ListShortcuts")
            return answer(message, portalOptions(arguments.value(1)), 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(m_bound)}});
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
        reportToTest(QStringLiteral("bind %1").arg(++m_bindCalls));
        const auto requested = qdbus_cast<PortalShortcuts>(arguments.value(1).value<QDBusArgument>());
        const bool isKnown = !m_remembered.isEmpty() && requested.size() == 1
                             && requested.front().id == m_remembered.front().id;
        // The dialog shows only for shortcuts the user has not confirmed before.
        if (!isKnown)
            reportToTest(QStringLiteral("prompt %1").arg(++m_prompts));
        if (!isKnown && m_declines)
            return answer(message, portalOptions(arguments.value(3)), 1, {});
        m_bound = requested;
        m_remembered = requested;
        return answer(message, portalOptions(arguments.value(3)), 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(m_bound)}});
    }

    bool answer(const QDBusMessage& message, const QVariantMap& requestOptions, uint response,
                const QVariantMap& results)
    {
        answerPortalCall(m_bus, message, requestOptions, response, results);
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
    return servePortal(bus, portal, [&](const QByteArray& line) { portal.command(line); });
}
