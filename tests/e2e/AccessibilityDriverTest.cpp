// The end-to-end tests' accessibility driver against a real Qt Quick window in another
// process, over the bus tools/with-test-services.sh starts.
#include "tests/support/AccessibilityDriver.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace quillvane::testing {
namespace {

using Element = AccessibilityDriver::Element;

class AccessibilityDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
            GTEST_SKIP() << "needs tools/with-test-services.sh (an X server and the accessibility bus)";
        ASSERT_TRUE(m_driver.isConnected());
        m_target.setProcessChannelMode(QProcess::ForwardedChannels);
        m_target.start(QStringLiteral(QUILLVANE_ACCESSIBILITY_TARGET), {});
        ASSERT_TRUE(m_target.waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor([&] { return (m_window = m_driver.application(m_target.processId())).has_value(); },
                                    30000));
        // The tree fills in once the window has shown.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_driver.shownNames(*m_window).contains("Press me"); }, 30000))
            << m_driver.shownNames(*m_window).join(" | ").toStdString();
    }

    void TearDown() override
    {
        if (m_target.state() != QProcess::NotRunning) {
            m_target.kill();
            m_target.waitForFinished(10000);
        }
    }

    AccessibilityDriver m_driver;
    QProcess m_target;
    std::optional<Element> m_window;
};

TEST_F(AccessibilityDriverTest, ReadsWhatTheWindowShows)
{
    EXPECT_FALSE(m_driver.application(QCoreApplication::applicationPid()).has_value())
        << "this test process never registered an interface";

    const QStringList shown = m_driver.shownNames(*m_window);
    EXPECT_TRUE(shown.contains("Not pressed yet")) << shown.join(" | ").toStdString();
    EXPECT_FALSE(shown.contains("Never shown")) << shown.join(" | ").toStdString();

    const auto hidden = m_driver.findNamed(*m_window, "label", "Never shown");
    ASSERT_TRUE(hidden.has_value()) << "hidden elements are in the tree, only not showing";
    EXPECT_FALSE(m_driver.isShowing(*hidden));

    const auto entry = m_driver.findShowing(*m_window, "text");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(m_driver.name(*entry), "Words");
    EXPECT_EQ(m_driver.text(*entry), "words in an entry");

    const auto slider = m_driver.findShowing(*m_window, "slider");
    ASSERT_TRUE(slider.has_value());
    EXPECT_EQ(m_driver.currentValue(*slider), 4.0);
    EXPECT_EQ(m_driver.text(*slider), QString()) << "a slider has no text";
    EXPECT_EQ(m_driver.currentValue(*entry), std::nullopt) << "a text field has no value";
}

TEST_F(AccessibilityDriverTest, PressesButtonsAndNothingElse)
{
    const auto button = m_driver.findNamed(*m_window, "push button", "Press me");
    ASSERT_TRUE(button.has_value());
    ASSERT_TRUE(m_driver.press(*button));
    ASSERT_TRUE(m_driver.press(*button));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_driver.shownNames(*m_window).contains("Pressed 2 times"); }, 10000))
        << m_driver.shownNames(*m_window).join(" | ").toStdString();

    const auto label = m_driver.findNamed(*m_window, "label", "Pressed 2 times");
    ASSERT_TRUE(label.has_value());
    EXPECT_FALSE(m_driver.press(*label)) << "a label has no press action";
}

} // namespace
} // namespace quillvane::testing
