// The session's clipboard on the X server of tools/with-test-services.sh, read by
// another client.
#include "platform/linux/clipboard/QtClipboard.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/X11Clipboard.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace quillvane {
namespace {

using namespace Qt::StringLiterals;

class QtClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
            GTEST_SKIP() << "needs tools/with-test-services.sh (an X server)";
    }

    QtClipboard clipboard;
};

TEST_F(QtClipboardTest, ACopyIsWhatOtherApplicationsPaste)
{
    for (const QString& text : {u"The quick brown fox."_s, u"Grüße, 中文 and 👍🏽\nsecond line"_s}) {
        ASSERT_TRUE(testing::giveClipboardToAnotherClient(u"the user's own clipboard"_s));
        EXPECT_TRUE(clipboard.copy(text));
        EXPECT_EQ(testing::clipboardAsOthersSeeIt(), text);
    }
}

TEST_F(QtClipboardTest, AnotherOwnerLaterKeepsItsOwnText)
{
    ASSERT_TRUE(clipboard.copy(u"dictated"_s));
    ASSERT_TRUE(testing::giveClipboardToAnotherClient(u"copied later elsewhere"_s));
    EXPECT_EQ(testing::clipboardAsOthersSeeIt(), u"copied later elsewhere"_s);
}

} // namespace
} // namespace quillvane

int main(int argc, char** argv)
{
    // QClipboard needs the GUI application's connection to the display; without one
    // (listing the tests) the cases skip.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
