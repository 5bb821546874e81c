#include "tests/support/FakePortalPeer.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace quillvane::testing {

QVariantMap portalOptions(const QVariant& argument)
{
    return argument.canConvert<QDBusArgument>() ? qdbus_cast<QVariantMap>(argument.value<QDBusArgument>())
                                                : argument.toMap();
}

QString portalRequestPath(const QDBusMessage& call, const QVariantMap& options)
{
    QString sender = call.service().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
        .arg(sender, options.value(QStringLiteral("handle_token")).toString());
}

void sendPortalResponse(QDBusConnection& bus, const QString& requestPath, uint response, const QVariantMap& results)
{
    QDBusMessage signal = QDBusMessage::createSignal(requestPath, QStringLiteral("org.freedesktop.portal.Request"),
                                                     QStringLiteral("Response"));
    signal << response << results;
    bus.send(signal);
}

void answerPortalCall(QDBusConnection& bus, const QDBusMessage& call, const QVariantMap& options, uint response,
                      const QVariantMap& results)
{
    const QString path = portalRequestPath(call, options);
    bus.send(call.createReply(QVariant::fromValue(QDBusObjectPath(path))));
    sendPortalResponse(bus, path, response, results);
}

void replyPortalVersion(QDBusConnection& bus, const QDBusMessage& call, uint version)
{
    bus.send(call.createReply(QVariant::fromValue(QDBusVariant(version))));
}

void reportToTest(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

int servePortal(QDBusConnection& bus, QDBusVirtualObject& portal, const std::function<void(const QByteArray&)>& command)
{
    if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal, QDBusConnection::SubPath)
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
                command(line);
        }
    });
    reportToTest(QStringLiteral("ready"));
    return QCoreApplication::exec();
}

} // namespace quillvane::testing
