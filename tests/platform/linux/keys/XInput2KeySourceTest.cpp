#include "core/Localization.h"
#include "core/MonotonicClock.h"
#include "platform/linux/keys/XInput2KeySource.h"
#include "tests/support/QStringPrinter.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillvane;

namespace {

bool xdotool(const QStringList& arguments, const QString& display = {})
{
    QProcess tool;
    if (!display.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        tool.setProcessEnvironment(environment);
    }
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(10000) && tool.exitCode() == 0;
}

class XInput2KeySourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
            GTEST_SKIP() << "needs the X server of tools/with-test-services.sh";
    }
};

// Raw events on the root see the key wherever the focus is; only the configured key
// counts (a synthetic Right Ctrl comes with a Left Ctrl), timed on the monotonic clock.
TEST_F(XInput2KeySourceTest, ReportsTheConfiguredKeysEdgesOnTheMonotonicClock)
{
    XInput2KeySource source("Control_R");
    ASSERT_TRUE(source.hasAccess());
    QSignalSpy edges(&source, &PushToTalkKeySource::keyChanged);
    source.start();
    ASSERT_EQ(source.state(), PushToTalkKeySource::State::listening) << source.reason().toStdString();

    // X server times are whole milliseconds.
    const qint64 before = monotonicNanoseconds() - 1'000'000;
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("Control_R")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("b")}));
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("Control_R")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return edges.count() >= 2; }, 10000));
    QTest::qWait(200);
    const qint64 after = monotonicNanoseconds();

    ASSERT_EQ(edges.count(), 2);
    EXPECT_TRUE(edges.at(0).at(0).toBool());
    EXPECT_FALSE(edges.at(1).at(0).toBool());
    const qint64 down = edges.at(0).at(1).toLongLong();
    const qint64 up = edges.at(1).at(1).toLongLong();
    EXPECT_GE(down, before);
    EXPECT_LE(down, up);
    EXPECT_LE(up, after);

    source.stop();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Control_R")}));
    QTest::qWait(200);
    EXPECT_EQ(edges.count(), 2) << "a stopped source reported keys";
}

// Another key going down while the key is held makes a shortcut of it; keys alone, the
// Left Ctrl that comes just before a synthetic Right Ctrl, and shortcuts of other keys
// do not.
TEST_F(XInput2KeySourceTest, ReportsAnotherKeyPressedWhileTheKeyIsHeld)
{
    XInput2KeySource source("Control_R");
    QSignalSpy edges(&source, &PushToTalkKeySource::keyChanged);
    QSignalSpy shortcuts(&source, &PushToTalkKeySource::otherKeyPressed);
    source.start();
    ASSERT_EQ(source.state(), PushToTalkKeySource::State::listening) << source.reason().toStdString();

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("a")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}));
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("Control_R")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return edges.count() == 1; }, 10000));
    EXPECT_EQ(shortcuts.count(), 0);

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("a")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shortcuts.count() == 1; }, 10000));
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("Control_R")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return edges.count() == 2; }, 10000));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("a")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Control_R")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return edges.count() == 4; }, 10000));
    EXPECT_EQ(shortcuts.count(), 1);
}

// Where the source cannot see other applications' keys it says so and never listens.
TEST_F(XInput2KeySourceTest, RefusesWaylandSessionsAndUnknownKeys)
{
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    XInput2KeySource underWayland("Control_R");
    qunsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(underWayland.hasAccess());
    underWayland.start();
    EXPECT_EQ(underWayland.state(), PushToTalkKeySource::State::unavailable);
    EXPECT_EQ(underWayland.reason(), localized("ptt.key_reason_wayland"));

    XInput2KeySource unknownKey("NoSuchKeyAnywhere");
    unknownKey.start();
    EXPECT_EQ(unknownKey.state(), PushToTalkKeySource::State::unavailable);
    EXPECT_EQ(unknownKey.reason(), localized("ptt.key_reason_key_missing").arg(QStringLiteral("NoSuchKeyAnywhere")));
}

// The X server going away while the key is held: the source says it is lost instead of
// taking the application down with it.
TEST_F(XInput2KeySourceTest, ServerGoneWhileHeldIsLost)
{
    int number = 150;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) ||
           QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
        ++number;
    const QString display = QStringLiteral(":%1").arg(number);
    QProcess server;
    server.start(QStringLiteral("Xvfb"), {display, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)); },
                                10000));

    XInput2KeySource source("Control_R", display.toLatin1());
    QSignalSpy edges(&source, &PushToTalkKeySource::keyChanged);
    source.start();
    ASSERT_EQ(source.state(), PushToTalkKeySource::State::listening);
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("Control_R")}, display));
    ASSERT_TRUE(QTest::qWaitFor([&] { return edges.count() == 1; }, 10000));

    server.kill();
    server.waitForFinished();
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.state() == PushToTalkKeySource::State::lost; }, 10000));
    EXPECT_EQ(source.reason(), localized("ptt.key_reason_x_server_lost"));
}

} // namespace
