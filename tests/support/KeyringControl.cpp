#include "tests/support/KeyringControl.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace quillvane::test {
namespace {

const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kLogin = QStringLiteral("/org/freedesktop/secrets/collection/login");

// The Secret Service's secret struct (oayays): session, parameters, value, content type.
struct PlainSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PlainSecret& secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PlainSecret& secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

} // namespace
} // namespace quillvane::test

namespace quillvane::test {
namespace {

QDBusMessage call(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message);
}

QString failureOf(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ErrorMessage ? reply.errorName() + QStringLiteral(": ") + reply.errorMessage()
                                                      : QString();
}

} // namespace

QString lockLoginCollection()
{
    const QList<QDBusObjectPath> collections{QDBusObjectPath(kLogin)};
    return failureOf(call(kServicePath, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"),
                          {QVariant::fromValue(collections)}));
}

QString unlockLoginCollection()
{
    qDBusRegisterMetaType<PlainSecret>();
    // A plain session belongs to this connection, and the password travels in it.
    const QDBusMessage session = call(kServicePath, QStringLiteral("org.freedesktop.Secret.Service"),
                                      QStringLiteral("OpenSession"),
                                      {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    if (!failureOf(session).isEmpty())
        return failureOf(session);
    const PlainSecret password{session.arguments().value(1).value<QDBusObjectPath>(), {},
                               qgetenv("QUILLVANE_TEST_KEYRING_PASSWORD"), QStringLiteral("text/plain")};
    return failureOf(call(kServicePath, QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                          QStringLiteral("UnlockWithMasterPassword"),
                          {QVariant::fromValue(QDBusObjectPath(kLogin)), QVariant::fromValue(password)}));
}

bool isLoginCollectionLocked()
{
    const QDBusMessage reply = call(kLogin, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                    {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
    return reply.type() == QDBusMessage::ReplyMessage
        && reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
}

} // namespace quillvane::test
