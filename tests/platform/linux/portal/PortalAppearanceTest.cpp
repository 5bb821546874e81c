// The desktop's appearance against a desktop portal's settings on the session bus,
// played by a program of the tests.
#include "platform/linux/appearance/PortalAppearance.h"
#include "tests/platform/linux/portal/DesktopPortalProcess.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace quillvane;
using Portal = quillvane::testing::DesktopPortalProcess;

namespace {

class PortalAppearanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
            GTEST_SKIP() << "needs the session bus of tools/with-test-services.sh";
    }

    static bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }
};

// The preference at the start is read, and each change after it is followed and
// reported once.
TEST_F(PortalAppearanceTest, ReadsThePreferenceAndFollowsItsChanges)
{
    Portal portal({QStringLiteral("--settings")});
    ASSERT_TRUE(portal.isReady());
    portal.tell("scheme 1");
    PortalAppearance appearance(QDBusConnection::sessionBus(), [] { return std::optional<bool>(); });
    int reports = 0;
    appearance.setChangeHandler([&] { ++reports; });
    ASSERT_TRUE(waitFor([&] { return appearance.preference().prefersDark; })) << "dark at the start was not read";

    portal.tell("contrast 1");
    ASSERT_TRUE(waitFor([&] { return appearance.preference().highContrast; }));
    EXPECT_TRUE(appearance.preference().prefersDark);
    portal.tell("scheme 2");
    ASSERT_TRUE(waitFor([&] { return !appearance.preference().prefersDark; }));
    portal.tell("scheme 0");
    portal.tell("contrast 0");
    ASSERT_TRUE(waitFor([&] { return !appearance.preference().highContrast; }));
    EXPECT_FALSE(appearance.preference().prefersDark) << "no preference is the light scheme";
    EXPECT_EQ(reports, 4);
}

// Without a portal the desktop's stored high-contrast switch decides, and the scheme is
// light.
TEST_F(PortalAppearanceTest, WithoutAPortalTheStoredHighContrastSwitchDecides)
{
    PortalAppearance appearance(QDBusConnection::sessionBus(), [] { return std::optional<bool>(true); });
    ASSERT_TRUE(waitFor([&] { return appearance.preference().highContrast; }));
    EXPECT_FALSE(appearance.preference().prefersDark);
}

} // namespace
