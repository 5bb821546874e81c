#include "platform/linux/sleep/LogindSleepNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillvane;

namespace {

// A peer on the private system bus of the test services, speaking as logind would.
class SystemBusPeer {
public:
    explicit SystemBusPeer(const QString& name)
        : m_connection(QDBusConnection::connectToBus(QDBusConnection::SystemBus, name))
        , m_name(name)
    {
    }
    ~SystemBusPeer() { QDBusConnection::disconnectFromBus(m_name); }

    bool isConnected() const { return m_connection.isConnected(); }
    bool own(const QString& service) { return m_connection.registerService(service); }
    void announceSleep(bool isGoingToSleep)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << isGoingToSleep;
        m_connection.send(signal);
    }

private:
    QDBusConnection m_connection;
    QString m_name;
};

} // namespace

TEST(LogindSleepNotifierTest, OnlyLogindsAnnouncementOfSleepCounts)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS"))
        GTEST_SKIP() << "no private system bus: run under tools/with-test-services.sh";
    SystemBusPeer logind(QStringLiteral("logind"));
    SystemBusPeer impostor(QStringLiteral("impostor"));
    ASSERT_TRUE(logind.isConnected() && impostor.isConnected());
    ASSERT_TRUE(logind.own(QStringLiteral("org.freedesktop.login1")));

    LogindSleepNotifier notifier;
    ASSERT_TRUE(notifier.isListening());
    QSignalSpy sleeps(&notifier, &WillSleepNotifier::willSleep);

    impostor.announceSleep(true); // not the owner of the name
    logind.announceSleep(false);  // waking up is no notice
    logind.announceSleep(true);
    ASSERT_TRUE(sleeps.wait(10000));
    QTest::qWait(200);
    EXPECT_EQ(sleeps.count(), 1);
}

TEST(LogindSleepNotifierTest, NoSystemBusMeansNoNoticeAndNoFailure)
{
    const QDBusConnection nowhere =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere"));
    LogindSleepNotifier notifier(nowhere);
    EXPECT_FALSE(notifier.isListening());
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}
