#include "core/Localization.h"
#include "core/UserDefaults.h"
#include "platform/linux/keys/GlobalShortcutsKeySource.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/PortalProcess.h"
#include "tests/support/QStringPrinter.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillvane;
using State = PushToTalkKeySource::State;

namespace {

// The portal of the desktop, played by a program of the tests on the session bus.
class Portal : public quillvane::testing::PortalProcess {
public:
    Portal()
        : PortalProcess(QStringLiteral(QUILLVANE_FAKE_PORTAL), {})
    {
    }

    // How often the user saw the binding dialog, and how often binding was asked for.
    qsizetype prompts() { return output().count("prompt "); }
    qsizetype bindCalls() { return output().count("bind "); }
};

class GlobalShortcutsKeySourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
            GTEST_SKIP() << "needs the session bus of tools/with-test-services.sh";
    }

    static bool waitForState(const PushToTalkKeySource& source, State state)
    {
        return QTest::qWaitFor([&] { return source.state() == state; }, 10000);
    }

    QTemporaryDir m_folder;
    UserDefaults m_defaults {m_folder.filePath(QStringLiteral("defaults.json"))};
};

// The user confirms the binding once, when turning the key on; every later start,
// also after the application was restarted, listens without asking again. The
// shortcut's activation and deactivation are the key's edges.
TEST_F(GlobalShortcutsKeySourceTest, BindsOnceAndListensAfterwards)
{
    Portal portal;
    ASSERT_TRUE(portal.isReady());
    {
        GlobalShortcutsKeySource source("Control_R", m_defaults);
        EXPECT_FALSE(source.hasAccess());
        source.start();
        ASSERT_TRUE(waitForState(source, State::unavailable));
        EXPECT_EQ(source.reason(), localized("ptt.key_reason_shortcut_not_bound"));
        EXPECT_EQ(portal.bindCalls(), 0) << "starting asked the desktop to bind";

        EXPECT_TRUE(awaitTask(source.requestAccess()));
        EXPECT_TRUE(source.hasAccess());
        EXPECT_EQ(portal.prompts(), 1);
        source.stop();
        source.start();
        ASSERT_TRUE(waitForState(source, State::listening));

        QSignalSpy edges(&source, &PushToTalkKeySource::keyChanged);
        portal.tell("press");
        portal.tell("release");
        ASSERT_TRUE(QTest::qWaitFor([&] { return edges.count() == 2; }, 10000));
        EXPECT_TRUE(edges.at(0).at(0).toBool());
        EXPECT_FALSE(edges.at(1).at(0).toBool());
        EXPECT_LE(edges.at(0).at(1).toLongLong(), edges.at(1).at(1).toLongLong());
    }
    GlobalShortcutsKeySource restarted("Control_R", m_defaults);
    restarted.start();
    ASSERT_TRUE(waitForState(restarted, State::listening));
    EXPECT_EQ(portal.prompts(), 1);
}

// Desktops that forget bindings with the session bind a confirmed shortcut again,
// without showing the dialog.
TEST_F(GlobalShortcutsKeySourceTest, BindsAgainSilentlyWhereTheDesktopForgets)
{
    Portal portal;
    ASSERT_TRUE(portal.isReady());
    portal.tell("forget");
    GlobalShortcutsKeySource first("Control_R", m_defaults);
    ASSERT_TRUE(awaitTask(first.requestAccess()));
    first.stop();

    GlobalShortcutsKeySource second("Control_R", m_defaults);
    second.start();
    ASSERT_TRUE(waitForState(second, State::listening));
    EXPECT_EQ(portal.bindCalls(), 2);
    EXPECT_EQ(portal.prompts(), 1);
}

// Declined, missing or ended: never silent.
TEST_F(GlobalShortcutsKeySourceTest, DeclinedMissingOrEndedSaysWhy)
{
    {
        GlobalShortcutsKeySource withoutPortal("Control_R", m_defaults);
        withoutPortal.start();
        ASSERT_TRUE(waitForState(withoutPortal, State::unavailable));
        EXPECT_EQ(withoutPortal.reason(), localized("ptt.key_reason_no_portal"));
    }

    Portal portal;
    ASSERT_TRUE(portal.isReady());
    portal.tell("decline");
    GlobalShortcutsKeySource source("Control_R", m_defaults);
    EXPECT_FALSE(awaitTask(source.requestAccess()));
    EXPECT_FALSE(source.hasAccess());
    EXPECT_EQ(source.reason(), localized("ptt.key_reason_binding_declined"));
    EXPECT_NE(m_defaults.boolValue(QString::fromLatin1(GlobalShortcutsKeySource::boundKey)), true);

    portal.tell("accept");
    ASSERT_TRUE(awaitTask(source.requestAccess()));
    source.start();
    ASSERT_TRUE(waitForState(source, State::listening));
    portal.tell("press");
    portal.tell("close");
    ASSERT_TRUE(waitForState(source, State::lost));
    EXPECT_EQ(source.reason(), localized("ptt.key_reason_session_closed"));
}

} // namespace

namespace {

// A desktop whose shortcut reports presses only: the second press without a release
// between ends what the first began, the key line says the key is a toggle, and later
// starts know it. A release from the desktop makes it a held key again.
TEST_F(GlobalShortcutsKeySourceTest, PressesWithoutReleasesMakeAToggleAndSaySo)
{
    Portal portal;
    ASSERT_TRUE(portal.isReady());
    {
        GlobalShortcutsKeySource source("Control_R", m_defaults);
        ASSERT_TRUE(awaitTask(source.requestAccess()));
        source.start();
        ASSERT_TRUE(waitForState(source, State::listening));
        EXPECT_TRUE(source.reason().isEmpty());
        QSignalSpy edges(&source, &PushToTalkKeySource::keyChanged);
        portal.tell("press");
        portal.tell("press");
        ASSERT_TRUE(QTest::qWaitFor([&] { return edges.count() == 2; }, 10000));
        EXPECT_TRUE(edges.at(0).at(0).toBool());
        EXPECT_FALSE(edges.at(1).at(0).toBool());
        EXPECT_EQ(source.state(), State::listening);
        EXPECT_EQ(source.reason(), localized("ptt.key_reason_press_only"));
    }
    GlobalShortcutsKeySource restarted("Control_R", m_defaults);
    restarted.start();
    ASSERT_TRUE(waitForState(restarted, State::listening));
    EXPECT_EQ(restarted.reason(), localized("ptt.key_reason_press_only"));
    QSignalSpy edges(&restarted, &PushToTalkKeySource::keyChanged);
    portal.tell("press");
    ASSERT_TRUE(QTest::qWaitFor([&] { return edges.count() == 1; }, 10000));
    portal.tell("release");
    ASSERT_TRUE(QTest::qWaitFor([&] { return edges.count() == 2; }, 10000));
    EXPECT_FALSE(edges.at(1).at(0).toBool());
    EXPECT_TRUE(restarted.reason().isEmpty()) << "a desktop that reports releases still counts as press-only";
}

} // namespace
