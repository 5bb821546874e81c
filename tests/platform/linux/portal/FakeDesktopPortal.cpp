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
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kFileChooser = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");

void report(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QVariantMap options(const QVariant& argument)
{
    return argument.canConvert<QDBusArgument>() ? qdbus_cast<QVariantMap>(argument.value<QDBusArgument>())
                                                : argument.toMap();
}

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
            m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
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
        const QVariantMap request = options(arguments.value(2));
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        m_request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                        .arg(sender, request.value(QStringLiteral("handle_token")).toString());
        m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(m_request))));
        report(QStringLiteral("open %1\t%2\t%3\t%4")
                   .arg(arguments.value(1).toString(), arguments.value(0).toString(),
                        describeFilters(request.value(QStringLiteral("filters"))),
                        request.value(QStringLiteral("modal")).toBool() ? QStringLiteral("modal")
                                                                        : QStringLiteral("modeless")));
        return true;
    }

    void answer(uint response, const QVariantMap& results)
    {
        QDBusMessage signal = QDBusMessage::createSignal(m_request, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
        signal << response << results;
        m_bus.send(signal);
    }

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
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line == "leave")
                QCoreApplication::quit();
            else
                portal.command(line);
        }
    });
    report(QStringLiteral("ready"));
    return application.exec();
}
