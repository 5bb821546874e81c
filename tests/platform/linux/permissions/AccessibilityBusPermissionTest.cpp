#include "platform/linux/permissions/AccessibilityBusPermission.h"

#include <QDBusConnection>
#include <QProcess>

#include <gtest/gtest.h>

using namespace quillvane;

namespace {

bool setEnabled(bool enabled)
{
    QProcess gdbus;
    gdbus.start(QStringLiteral("gdbus"),
                {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), QStringLiteral("org.a11y.Bus"),
                 QStringLiteral("--object-path"), QStringLiteral("/org/a11y/bus"), QStringLiteral("--method"),
                 QStringLiteral("org.freedesktop.DBus.Properties.Set"), QStringLiteral("org.a11y.Status"),
                 QStringLiteral("IsEnabled"), enabled ? QStringLiteral("<true>") : QStringLiteral("<false>")});
    return gdbus.waitForFinished(10000) && gdbus.exitCode() == 0;
}

} // namespace

// Trusted while the bus is switched on; asking switches it on; no bus, no trust.
TEST(AccessibilityBusPermissionTest, FollowsTheAccessibilityBusSwitch)
{
    if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
        GTEST_SKIP() << "needs the accessibility bus of tools/with-test-services.sh";
    AccessibilityBusPermission permission;
    EXPECT_TRUE(permission.isTrusted());
    ASSERT_TRUE(setEnabled(false));
    EXPECT_FALSE(permission.isTrusted());
    EXPECT_TRUE(permission.requestTrust());
    EXPECT_TRUE(permission.isTrusted());
    ASSERT_TRUE(setEnabled(true));

    AccessibilityBusPermission withoutBus(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"),
                                                                         QStringLiteral("nowhere")));
    EXPECT_FALSE(withoutBus.isTrusted());
    EXPECT_FALSE(withoutBus.requestTrust());
}
