// A desktop portal on the session bus for the tests: a real D-Bus peer that owns
// org.freedesktop.portal.Desktop and offers the interfaces its arguments name:
//   --file-chooser   org.freedesktop.portal.FileChooser's OpenFile
//   --settings       org.freedesktop.portal.Settings' Read and SettingChanged
// The test drives it through stdin, one command a line:
//   choose URI | cancel | fail   how the open file dialog is answered
//   scheme N                     the appearance's color-scheme (0 none, 1 dark, 2 light)
//   contrast N                   the appearance's contrast (0 normal, 1 high)
//   leave                        the portal leaves the bus
// and reads on stdout "ready", then for each dialog shown
// "open TITLE<tab>PARENT<tab>FILTERS<tab>MODAL", FILTERS as name:kind=pattern,….
#include "tests/support/FakePortalPeer.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>

using namespace quillvane::testing;

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kFileChooser = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");

// "a(sa(us))" as the tests read it: "Whisper models:0=*.bin".
QString describeFilters(const QVariant& filters)
{
    QStringList described;
    const auto argument = filters.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString name;
        QStringList patterns;
        argument.beginStructure();
        argument >> name;
        argument.beginArray();
        while (!argument.atEnd()) {
            uint kind = 0;
            QString pattern;
            argument.beginStructure();
            argument >> kind >> pattern;
            argument.endStructure();
            patterns.append(QStringLiteral("%1=%2").arg(kind).arg(pattern));
        }
        argument.endArray();
        argument.endStructure();
        described.append(name + QLatin1Char(':') + patterns.join(QLatin1Char(',')));
    }
    argument.endArray();
    return described.join(QLatin1Char(';'));
}

class FakePortal : public QDBusVirtualObject {
public:
    FakePortal(QDBusConnection bus, QStringList interfaces)
        : m_bus(std::move(bus))
        , m_interfaces(std::move(interfaces))
    {
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        const QString member = message.member();
        const QVariantList arguments = message.arguments();
        if (message.interface() == QStringLiteral("org.freedesktop.DBus.Properties") && member == "Get") {
            if (!m_interfaces.contains(arguments.value(0).toString()))
                return false;
            replyPortalVersion(m_bus, message);
            return true;
        }
        if (!m_interfaces.contains(message.interface()))
            return false;
        if (member == "OpenFile")
            return openFile(message, arguments);
        if (member == "Read")
            return read(message, arguments.value(0).toString(), arguments.value(1).toString());
        return false;
    }

    void command(const QByteArray& line)
    {
        const QByteArray verb = line.split(' ').value(0);
        const QString argument = QString::fromUtf8(line.mid(verb.size() + 1));
        if (verb == "choose")
            answer(0, {{QStringLiteral("uris"), QStringList{argument}}});
        else if (verb == "cancel")
            answer(1, {});
        else if (verb == "fail")
            answer(2, {});
        else if (verb == "scheme" || verb == "contrast")
            change(QString::fromUtf8(verb == "scheme" ? "color-scheme" : "contrast"), argument.toUInt());
    }

private:
    bool openFile(const QDBusMessage& message, const QVariantList& arguments)
    {
        const QVariantMap request = portalOptions(arguments.value(2));
        m_request = portalRequestPath(message, request);
        m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(m_request))));
        reportToTest(QStringLiteral("open %1\t%2\t%3\t%4")
                   .arg(arguments.value(1).toString(), arguments.value(0).toString(),
                        describeFilters(request.value(QStringLiteral("filters"))),
                        request.value(QStringLiteral("modal")).toBool() ? QStringLiteral("modal")
                                                                        : QStringLiteral("modeless")));
        return true;
    }

    void answer(uint response, const QVariantMap& results) { sendPortalResponse(m_bus, m_request, response, results); }

    bool read(const QDBusMessage& message, const QString& group, const QString& key)
    {
        if (group != kAppearance || !m_appearance.contains(key)) {
            m_bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                QStringLiteral("no such setting")));
            return true;
        }
        // Read's value comes boxed twice, as the portal's own does.
        const QVariant value = QVariant::fromValue(QDBusVariant(m_appearance.value(key)));
        m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        return true;
    }

    void change(const QString& key, uint value)
    {
        m_appearance.insert(key, value);
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kSettings, QStringLiteral("SettingChanged"));
        signal << kAppearance << key << QVariant::fromValue(QDBusVariant(value));
        m_bus.send(signal);
    }

    QDBusConnection m_bus;
    QStringList m_interfaces;
    QString m_request;
    QVariantMap m_appearance{{QStringLiteral("color-scheme"), uint(0)}, {QStringLiteral("contrast"), uint(0)}};
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QStringList interfaces;
    if (application.arguments().contains(QStringLiteral("--file-chooser")))
        interfaces.append(kFileChooser);
    if (application.arguments().contains(QStringLiteral("--settings")))
        interfaces.append(kSettings);
    QDBusConnection bus = QDBusConnection::sessionBus();
    FakePortal portal(bus, interfaces);
    return servePortal(bus, portal, [&](const QByteArray& line) { portal.command(line); });
}
