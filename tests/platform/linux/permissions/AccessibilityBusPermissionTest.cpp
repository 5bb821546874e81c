#include "platform/linux/permissions/AccessibilityBusPermission.h"
#include "platform/linux/permissions/DesktopSwitch.h"

#include <QDBusConnection>
#include <QProcess>
#include <QTest>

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

// The settings store as another program reads and writes it, apart from this process.
QString gsettings(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("gsettings"), arguments);
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0)
        return QStringLiteral("(gsettings failed)");
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

const QString kInterface = QStringLiteral("org.gnome.desktop.interface");
const QString kToolkitAccessibility = QStringLiteral("toolkit-accessibility");

QString desktopSwitch()
{
    return gsettings({QStringLiteral("get"), kInterface, kToolkitAccessibility});
}

class AccessibilityBusPermissionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
            GTEST_SKIP() << "needs the accessibility bus and settings store of tools/with-test-services.sh";
    }
    // Every case leaves the bus and the desktop's switch on, as the other tests need.
    void TearDown() override
    {
        gsettings({QStringLiteral("set"), kInterface, kToolkitAccessibility, QStringLiteral("true")});
        setEnabled(true);
    }
};

// Trusted while the bus is switched on; asking switches it on; no bus, no trust.
TEST_F(AccessibilityBusPermissionTest, FollowsTheAccessibilityBusSwitch)
{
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

// The desktop's switch is written to the settings store itself, where every program
// started later (a restarted browser) reads it. The bus launcher follows the switch, so
// turning it off turns the bus off too, and turning it on brings the bus back.
TEST_F(AccessibilityBusPermissionTest, TheDesktopSwitchIsTurnedOnInTheSettingsStore)
{
    ASSERT_EQ(gsettings({QStringLiteral("set"), kInterface, kToolkitAccessibility, QStringLiteral("false")}), QString());
    ASSERT_EQ(desktopSwitch(), QStringLiteral("false"));
    DesktopSwitch setting;
    EXPECT_EQ(setting.value(), false);

    EXPECT_TRUE(setting.switchOn());

    EXPECT_EQ(desktopSwitch(), QStringLiteral("true"));
    EXPECT_EQ(setting.value(), true);
    EXPECT_TRUE(QTest::qWaitFor([] { return AccessibilityBusPermission().isTrusted(); }, 10000));
}

// Enable with the desktop's switch off leaves it on, and trusts the bus. The bus
// launcher here keeps the switch and the bus in step by itself; the case above is the
// one that tells the switch's own writer from the launcher.
TEST_F(AccessibilityBusPermissionTest, AskingForTrustTurnsTheDesktopSwitchOn)
{
    ASSERT_EQ(gsettings({QStringLiteral("set"), kInterface, kToolkitAccessibility, QStringLiteral("false")}), QString());
    AccessibilityBusPermission permission;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !permission.isTrusted(); }, 10000));

    EXPECT_TRUE(permission.requestTrust());

    EXPECT_EQ(desktopSwitch(), QStringLiteral("true"));
    EXPECT_TRUE(permission.isTrusted());
}

// A desktop without the switch (no schema, an older schema without the key, or a key of
// another kind) is left alone: nothing is written, nothing aborts, and the bus alone
// decides trust.
TEST_F(AccessibilityBusPermissionTest, ADesktopWithoutTheSwitchIsLeftAlone)
{
    const QString theme = gsettings({QStringLiteral("get"), kInterface, QStringLiteral("gtk-theme")});
    const struct {
        const char* schema;
        const char* key;
    } missing[] = {
        {"org.quillvane.no-such-schema", "toolkit-accessibility"},
        {"org.gnome.desktop.interface", "no-such-key"},
        {"org.gnome.desktop.interface", "gtk-theme"},
    };
    for (const auto& [schema, key] : missing) {
        SCOPED_TRACE(std::string(schema) + " " + key);
        DesktopSwitch setting(schema, key);
        EXPECT_EQ(setting.value(), std::nullopt);
        EXPECT_FALSE(setting.switchOn());

        ASSERT_TRUE(setEnabled(false));
        AccessibilityBusPermission permission(QDBusConnection::sessionBus(), setting);
        EXPECT_TRUE(permission.requestTrust());
    }
    EXPECT_EQ(gsettings({QStringLiteral("get"), kInterface, QStringLiteral("gtk-theme")}), theme);
}

// The animations switch is read from the desktop's own key, as another program sets it:
// off means the screens hold still.
TEST_F(AccessibilityBusPermissionTest, TheAnimationsSwitchIsTheDesktopsOwn)
{
    const QString animations = QStringLiteral("enable-animations");
    for (const bool on : {false, true}) {
        ASSERT_EQ(gsettings({QStringLiteral("set"), kInterface, animations, on ? QStringLiteral("true")
                                                                               : QStringLiteral("false")}),
                  QString());
        EXPECT_EQ(DesktopSwitch::animations().value(), on);
    }
}

} // namespace
