// The Wayland session's clipboard under the test session's sway
// (tools/with-test-services.sh), set by a process without any window and read by other
// clients (wl-clipboard's wl-copy and wl-paste).
#include "platform/linux/clipboard/DataControlClipboard.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/WaylandTestSession.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace quillvane {
namespace {

using namespace Qt::StringLiterals;
namespace session = testing::wayland;

// Runs a wl-clipboard tool while this process's event loop goes on serving the clipboard.
QString runTool(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(session::clientEnvironment());
    process.start(tool, arguments);
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000)) {
        process.kill();
        process.waitForFinished();
        return u"(%1 did not finish)"_s.arg(tool);
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString pasted()
{
    return runTool(u"wl-paste"_s, {u"--no-newline"_s, u"--type"_s, u"text/plain;charset=utf-8"_s});
}

class DataControlClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString reason = session::unavailableReason(); !reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
    }

    DataControlClipboard clipboard{nullptr, session::display()};
};

TEST_F(DataControlClipboardTest, ACopyWithoutAnyWindowIsWhatOtherApplicationsPaste)
{
    for (const QString& text : {u"The quick brown fox."_s, u"Grüße, 中文 and 👍🏽\nsecond line"_s}) {
        runTool(u"wl-copy"_s, {u"the user's own clipboard"_s});
        ASSERT_EQ(pasted(), u"the user's own clipboard"_s);

        EXPECT_TRUE(clipboard.copy(text));

        EXPECT_EQ(pasted(), text);
        // Pasted again: the text is served for as long as it is the clipboard.
        EXPECT_EQ(pasted(), text);
    }
}

TEST_F(DataControlClipboardTest, AnotherOwnerLaterKeepsItsOwnTextAndTheNextCopyTakesItBack)
{
    ASSERT_TRUE(clipboard.copy(u"dictated"_s));
    runTool(u"wl-copy"_s, {u"copied later elsewhere"_s});
    EXPECT_EQ(pasted(), u"copied later elsewhere"_s);

    EXPECT_TRUE(clipboard.copy(u"dictated again"_s));
    EXPECT_EQ(pasted(), u"dictated again"_s);
}

TEST(DataControlClipboardWithoutCompositor, FailsWithoutTouchingAnything)
{
    DataControlClipboard clipboard{nullptr, u"/nonexistent/wayland-0"_s};
    EXPECT_FALSE(clipboard.copy(u"kept"_s));
}

} // namespace
} // namespace quillvane
