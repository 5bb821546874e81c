// Push-to-talk in the built application with what a user meets: the key through the X
// server, speech through the audio server's microphone, the text into another
// application's field, and the window read and pressed over the accessibility bus.
#include "tests/e2e/DictatingApplication.h"
#include "tests/platform/linux/accessibility/TextTargetProcess.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/X11Clipboard.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace quillvane;
using namespace quillvane::testing;

namespace {

const QString kSentence = DictatingApplication::sentence();

class PushToTalkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
            GTEST_SKIP() << "needs the desktop services of tools/with-test-services.sh";
        ASSERT_NO_FATAL_FAILURE(m_application.start());
    }

    static bool waitFor(const std::function<bool()>& condition) { return waitPatiently(condition); }
    bool shows(const char* key) const { return m_application.shows(key); }
    std::string screen() const { return m_application.screen(); }
    std::optional<QString> textLabelled(const char* key) const { return m_application.textLabelled(key); }
    bool pressButton(const char* key) const { return m_application.pressButton(key); }
    void dictateTheSentence() { ASSERT_NO_FATAL_FAILURE(m_application.dictateTheSentence()); }

    DictatingApplication m_application;
    const AccessibilityDriver& m_driver = m_application.driver();
};

// Another application's entry had the focus when the key went down: the sentence lands
// in it, as that application and the accessibility bus both read it back, and the
// clipboard keeps what the user had put there.
TEST_F(PushToTalkTest, TheSentenceLandsInTheFocusedEntryOfAnotherApplication)
{
    ASSERT_TRUE(giveClipboardToAnotherClient(QStringLiteral("the user's own clipboard")));
    TextTargetProcess target(TextTargetProcess::Toolkit::gtk);
    ASSERT_TRUE(target.isRunning());
    ASSERT_EQ(target.set(QStringLiteral("entry"), QString()).text, QString());
    target.focus(QStringLiteral("entry"));

    dictateTheSentence();

    // The home screen goes back to its cards once the text is in: the entry tells.
    EXPECT_TRUE(waitFor([&] { return target.get(QStringLiteral("entry")).text == kSentence; })) << screen();
    EXPECT_FALSE(shows("ptt.status_recording")) << screen();
    const auto gtk = m_driver.application(target.processID());
    ASSERT_TRUE(gtk);
    const auto entry = m_driver.findShowing(*gtk, QStringLiteral("text"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(m_driver.text(*entry), kSentence);
    EXPECT_EQ(clipboardAsOthersSeeIt(), QStringLiteral("the user's own clipboard"));
}

// With no text field focused anywhere (the window itself has the focus) the sentence is
// kept in the window, and Copy puts it on the clipboard. The next dictation starts at
// once, so the microphone was given back, and with only silence heard it ends with no
// speech: the fixture model would make its sentence up from silence too.
TEST_F(PushToTalkTest, WithNoFieldFocusedTheTextIsKeptForCopying)
{
    dictateTheSentence();

    EXPECT_TRUE(waitFor([&] { return textLabelled("ptt.final_accessibility_label") == kSentence; }))
        << textLabelled("ptt.final_accessibility_label").value_or(QStringLiteral("(no final text)")).toStdString();
    ASSERT_TRUE(waitFor([&] { return shows("ptt.status_target_unavailable"); }));
    ASSERT_TRUE(pressButton("ptt.copy"));
    EXPECT_TRUE(waitFor([&] { return shows("ptt.copy_succeeded"); })) << screen();
    EXPECT_EQ(clipboardAsOthersSeeIt(), kSentence);

    ASSERT_TRUE(DictatingApplication::holdTheKey());
    ASSERT_TRUE(waitFor([&] { return shows("ptt.status_recording"); }))
        << "the second dictation did not start: " << screen();
    QTest::qWait(2500);
    ASSERT_TRUE(DictatingApplication::releaseTheKey());
    EXPECT_TRUE(waitFor([&] { return shows("ptt.status_no_speech"); })) << screen();
    EXPECT_TRUE(m_application.isRunning());
}

} // namespace
