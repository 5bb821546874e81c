// What the built application says to a screen reader without moving its focus: the
// dictation's status lines as the accessibility bus's announcement events, heard by a
// listener in another process through libatspi, as a screen reader hears them.
#include "core/Localization.h"
#include "tests/e2e/AccessibilityEvents.h"
#include "tests/e2e/QuillvaneProcess.h"
#include "tests/support/AccessibilityDriver.h"
#include "tests/support/QStringPrinter.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace quillvane;
using namespace quillvane::testing;
using Element = AccessibilityDriver::Element;

namespace {

constexpr int kPatience = 60000;
// The politeness an announcement carries in its first detail, as the bus's toolkits
// number it: 1 waits for the reader to finish, 2 interrupts.
constexpr int kAssertive = 2;

class AnnouncementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
            GTEST_SKIP() << "needs the desktop services of tools/with-test-services.sh";
        ASSERT_TRUE(m_driver.isConnected());
        ASSERT_TRUE(m_announcements.isListening());
    }

    std::optional<Element> root() const { return m_driver.application(m_application.processId()); }
    QStringList shownNames() const
    {
        const auto window = root();
        return window ? m_driver.shownNames(*window) : QStringList();
    }
    std::string screen() const { return shownNames().join(QStringLiteral(" | ")).toStdString(); }
    bool press(const char* key) const
    {
        const auto window = root();
        const auto button = window ? m_driver.findNamed(*window, QStringLiteral("push button"), localized(key))
                                   : std::nullopt;
        return button && m_driver.press(*button);
    }
    // The announcements heard from the application, in order.
    QList<AccessibilityEvents::Event> heard(const Element& application) const
    {
        QList<AccessibilityEvents::Event> events;
        for (const AccessibilityEvents::Event& event : m_announcements.events()) {
            if (event.busName == application.busName)
                events << event;
        }
        return events;
    }
    QStringList heardTexts(const Element& application) const
    {
        QStringList texts;
        for (const AccessibilityEvents::Event& event : heard(application))
            texts << event.text;
        return texts;
    }

    AccessibilityDriver m_driver;
    // Listening before the application starts, as a screen reader already runs.
    AccessibilityEvents m_announcements{{QStringLiteral("object:announcement")}};
    QuillvaneProcess m_application{R"({"onboarding.hasCompletedPermissionSetup": true})", true};
};

// Starting a dictation from the home screen and cancelling it: the screen reader hears
// "Listening…" (the ellipsis outside ASCII, as libatspi decodes it) and then the
// cancellation, word for word, assertively, from the application's own root, which
// belongs to the process that was started.
TEST_F(AnnouncementTest, DictationStatusIsAnnouncedToAListenerOnTheBus)
{
    ASSERT_TRUE(m_application.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownNames().contains(localized("transcription.loaded")); }, kPatience))
        << screen();
    const auto application = root();
    ASSERT_TRUE(application);

    ASSERT_TRUE(press("home.start_dictation")) << screen();
    const QString listening = localized("ptt.status_recording");
    ASSERT_NE(listening.toUtf8().size(), listening.size()) << "the case needs a text outside ASCII";
    EXPECT_TRUE(QTest::qWaitFor([&] { return heardTexts(*application).contains(listening); }, kPatience))
        << heardTexts(*application).join(QStringLiteral(" | ")).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return press("ptt.cancel"); }, kPatience)) << screen();
    const QString cancelled = localized("ptt.status_cancelled");
    ASSERT_TRUE(QTest::qWaitFor([&] { return heardTexts(*application).contains(cancelled); }, kPatience))
        << heardTexts(*application).join(QStringLiteral(" | ")).toStdString();

    const QStringList texts = heardTexts(*application);
    EXPECT_LT(texts.indexOf(listening), texts.lastIndexOf(cancelled)) << texts.join(QStringLiteral(" | ")).toStdString();
    for (const AccessibilityEvents::Event& event : heard(*application)) {
        EXPECT_EQ(event.type, QStringLiteral("object:announcement"));
        EXPECT_EQ(event.path, application->path) << "announced from another element than the application";
        EXPECT_EQ(event.detail1, kAssertive) << event.text.toStdString();
    }
}

} // namespace
