// Texts that were not inserted, as a person meets them in the built application: the
// page of a kept text closed so that the home screen is back and the text waits in the
// list, and a quit that would lose it asking first.
#include "tests/e2e/DictatingApplication.h"
#include "tests/e2e/X11Windows.h"
#include "tests/support/RunTool.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace quillvane::testing;

namespace {

class KeptTextsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
            GTEST_SKIP() << "needs the desktop services of tools/with-test-services.sh";
        ASSERT_NO_FATAL_FAILURE(m_application.start());
    }

    bool shows(const char* key) const { return m_application.shows(key); }
    std::string screen() const { return m_application.screen(); }

    // Ctrl+Q in the main window, as a person quits from the keyboard; the test X server
    // has no window manager to give the window the keyboard.
    bool quitFromTheKeyboard() const
    {
        const auto windows = X11Windows().viewableWindowsOfProcess(m_application.processID());
        return !windows.empty()
               && runTool(QStringLiteral("xdotool"),
                          {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(windows.front())})
               && runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+q")});
    }

    DictatingApplication m_application;
};

} // namespace

TEST_F(KeptTextsTest, AKeptTextsPageClosesAndAQuitThatWouldLoseTheTextAsksFirst)
{
    // No field has the focus: the sentence is kept on a page of its own.
    ASSERT_NO_FATAL_FAILURE(m_application.dictateTheSentence());
    ASSERT_TRUE(waitPatiently([&] { return shows("ptt.status_target_unavailable"); })) << screen();
    EXPECT_FALSE(shows("home.new_recording")) << screen();

    ASSERT_TRUE(m_application.pressButton("ptt.set_aside"));
    ASSERT_TRUE(waitPatiently([&] { return shows("home.new_recording"); })) << screen();

    // The text waits in the list of earlier dictations, which the question counts.
    ASSERT_TRUE(quitFromTheKeyboard());
    ASSERT_TRUE(waitPatiently([&] { return shows("shell.quit_question_title"); })) << screen();
    EXPECT_TRUE(shows("shell.quit_kept_text_one")) << screen();
    ASSERT_TRUE(m_application.pressButton("shell.quit_keep_running"));
    ASSERT_TRUE(waitPatiently([&] { return !shows("shell.quit_question_title"); })) << screen();
    QTest::qWait(500);
    EXPECT_TRUE(m_application.isRunning());

    ASSERT_TRUE(quitFromTheKeyboard());
    ASSERT_TRUE(waitPatiently([&] { return shows("shell.quit_question_title"); })) << screen();
    ASSERT_TRUE(m_application.pressButton("shell.quit_anyway"));
    EXPECT_TRUE(waitPatiently([&] { return !m_application.isRunning(); }));
}
