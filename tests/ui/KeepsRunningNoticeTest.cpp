#include "core/Localization.h"
#include "core/UserDefaults.h"
#include "tests/support/QStringPrinter.h"
#include "ui/KeepsRunningNotice.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillvane;

namespace {

// A session's notification server, or none.
class Notifier final : public DesktopNotifier {
public:
    QCoro::Task<bool> notify(QString title, QString body) override
    {
        messages.append(title + QStringLiteral(": ") + body);
        co_return hasServer;
    }
    bool hasServer = true;
    QStringList messages;
};

class KeepsRunningNoticeTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    Notifier notifier;
    const QString detail = localized("shell.keeps_running_detail");
};

// With a notification server, the first close says it there; no later close, also
// after a restart, says it again, and the window never shows the line.
TEST_F(KeepsRunningNoticeTest, ANotificationServerIsToldOnce)
{
    {
        KeepsRunningNotice notice(defaults, notifier);
        notice.mainWindowClosed();
        ASSERT_EQ(notifier.messages,
                  QStringList{localized("shell.keeps_running_title") + QStringLiteral(": ") + detail});
        notice.mainWindowShown();
        EXPECT_EQ(notice.windowLine(), QString());
        notice.mainWindowClosed();
    }
    KeepsRunningNotice afterRestart(defaults, notifier);
    afterRestart.mainWindowClosed();
    EXPECT_EQ(notifier.messages.size(), 1);
}

// Without one, the window says it when it opens next, once: the line goes with the next
// close or its dismissal and never comes back, also after a restart.
TEST_F(KeepsRunningNoticeTest, WithoutAServerTheWindowSaysItOnceWhenItOpensAgain)
{
    notifier.hasServer = false;
    {
        KeepsRunningNotice notice(defaults, notifier);
        QSignalSpy lineChanges(&notice, &KeepsRunningNotice::windowLineChanged);
        notice.mainWindowClosed();
        EXPECT_EQ(notice.windowLine(), QString()) << "nothing shows while the window is closed";
        notice.mainWindowShown();
        EXPECT_EQ(notice.windowLine(), detail);
        notice.dismissWindowLine();
        EXPECT_EQ(notice.windowLine(), QString());
        notice.mainWindowClosed();
        notice.mainWindowShown();
        EXPECT_EQ(notice.windowLine(), QString());
        EXPECT_EQ(lineChanges.count(), 2);
        EXPECT_EQ(notifier.messages.size(), 1) << "the server is asked once";
    }
    KeepsRunningNotice afterRestart(defaults, notifier);
    afterRestart.mainWindowClosed();
    afterRestart.mainWindowShown();
    EXPECT_EQ(afterRestart.windowLine(), QString());
}

// A quit before the window opened again leaves the notice for a later close.
TEST_F(KeepsRunningNoticeTest, NotSaidBeforeTheWindowOpensIsSaidLater)
{
    notifier.hasServer = false;
    {
        KeepsRunningNotice notice(defaults, notifier);
        notice.mainWindowClosed();
    }
    notifier.hasServer = true;
    KeepsRunningNotice afterRestart(defaults, notifier);
    afterRestart.mainWindowClosed();
    EXPECT_EQ(notifier.messages.size(), 2);
}

} // namespace
