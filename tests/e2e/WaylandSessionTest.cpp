// The built application in a Wayland session, the test services' headless sway with no
// X display: a native Wayland client whose key is a sway binding that runs
// `quillvane --push-to-talk`, held on the seat's virtual keyboard as a person holds it,
// with the sentence through the virtual microphone; the capsule above the other
// application never takes its focus. And on GNOME, under a headless mutter, where the key
// is a custom shortcut that runs the command.
#include "core/Localization.h"
#include "tests/e2e/DictatingApplication.h"
#include "tests/support/MutterTestSession.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/WaylandTestSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillvane;
using namespace quillvane::testing;

namespace {

const QString kSentence = DictatingApplication::sentence();
constexpr int kHoldMs = 20000;

// Whether sway shows a window of that process (a Wayland client: this sway runs no X).
bool swayShowsWindowOf(qint64 pid, const QJsonObject& node = wayland::tree())
{
    if (node.value(QStringLiteral("pid")).toInteger() == pid)
        return true;
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue child : node.value(QLatin1String(children)).toArray()) {
            if (swayShowsWindowOf(pid, child.toObject()))
                return true;
        }
    }
    return false;
}

// A GTK window of another application under sway (or another compositor, by its clients'
// environment), driven as the insertion tests drive it.
class GtkTarget {
public:
    explicit GtkTarget(QProcessEnvironment environment = wayland::clientEnvironment())
    {
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QUILLVANE_GTK_TEXT_TARGET)});
        m_isReady = QTest::qWaitFor([&] { return m_process.canReadLine(); }, 30000)
                    && m_process.readLine().contains("ready");
    }
    ~GtkTarget()
    {
        m_process.write("{\"op\": \"quit\"}\n");
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }
    bool isReady() const { return m_isReady; }
    qint64 processID() const { return m_process.processId(); }
    // The field's text as the application itself reports it, after the command.
    QString command(const char* op, const char* field = "entry")
    {
        m_process.write(QByteArray("{\"op\": \"") + op + "\", \"field\": \"" + field + "\", \"text\": \"\"}\n");
        if (!QTest::qWaitFor([&] { return m_process.canReadLine(); }, 30000))
            return QStringLiteral("(no answer)");
        return QJsonDocument::fromJson(m_process.readLine()).object().value(QStringLiteral("text")).toString();
    }

private:
    QProcess m_process;
    bool m_isReady = false;
};

class WaylandSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString why = wayland::unavailableReason(); !why.isEmpty())
            GTEST_SKIP() << qPrintable(why);
    }
    void TearDown() override { wayland::unbindKey(QStringLiteral("F9")); }

    // The key's press and release, as the README's sway lines bind them.
    bool bindTheKey(const DictatingApplication& application)
    {
        const QStringList command{QStringLiteral("env"), QStringLiteral("XDG_RUNTIME_DIR=") + application.runtimeFolder(),
                                  QStringLiteral(QUILLVANE_BINARY), QStringLiteral("--push-to-talk")};
        return wayland::bindKey(QStringLiteral("F9"), command + QStringList{QStringLiteral("press")},
                                command + QStringList{QStringLiteral("release")});
    }
    static bool focusIs(qint64 pid)
    {
        const std::optional<wayland::Window> focused = wayland::focusedWindow();
        return focused && focused->pid == pid;
    }
};

// A new user's first dictation on sway: the window is sway's (a Wayland client), the
// first press of the bound key turns the key on and dictates, the other application's
// window keeps the focus while the capsule shows over it, and the sentence ends in its
// entry or kept in the window for copying.
TEST_F(WaylandSessionTest, AKeyBoundInSwayDictatesWithoutTakingTheFocus)
{
    GtkTarget target;
    ASSERT_TRUE(target.isReady());
    ASSERT_TRUE(waitPatiently([&] { return swayShowsWindowOf(target.processID()); }));
    DictatingApplication application;
    ASSERT_NO_FATAL_FAILURE(application.start({DictatingApplication::Profile::Model::fixture, true, true}));
    ASSERT_TRUE(waitPatiently([&] { return swayShowsWindowOf(application.processID()); }))
        << "the window is not a client of the Wayland compositor";
    ASSERT_TRUE(bindTheKey(application));
    ASSERT_TRUE(wayland::swayCommand(QStringLiteral("[pid=%1] focus").arg(target.processID())));
    EXPECT_EQ(target.command("set"), QString());
    target.command("focus");
    ASSERT_TRUE(waitPatiently([&] { return focusIs(target.processID()); }));

    QProcess hold;
    hold.setProcessEnvironment(wayland::clientEnvironment());
    hold.start(QStringLiteral("wtype"), {QStringLiteral("-P"), QStringLiteral("F9"), QStringLiteral("-s"),
                                         QString::number(kHoldMs), QStringLiteral("-p"), QStringLiteral("F9")});
    ASSERT_TRUE(waitPatiently([&] { return application.shows("ptt.status_recording"); })) << application.screen();
    EXPECT_TRUE(focusIs(target.processID())) << "the capsule took the focus";
    application.speakTheSentence();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return application.textLabelled("ptt.partial_accessibility_label").value_or(QString()) == kSentence; },
        kHoldMs))
        << "no partial text while the key was held";
    EXPECT_TRUE(focusIs(target.processID())) << "the capsule took the focus";
    ASSERT_TRUE(hold.waitForFinished(kHoldMs + 30000));

    EXPECT_TRUE(waitPatiently([&] {
        return target.command("get") == kSentence
               || application.textLabelled("ptt.final_accessibility_label").value_or(QString()) == kSentence;
    })) << application.screen();
    EXPECT_TRUE(focusIs(target.processID()));
}

} // namespace

namespace {

// A new user on sway, whose first-run screen's key row is off: the first press of a key
// bound to the command turns it on, with no other way of watching the key there.
TEST_F(WaylandSessionTest, TheFirstPressOfTheBoundKeyTurnsTheKeyRowOn)
{
    const QString keyRowOn = localized("settings.input_monitoring_title") + QStringLiteral(": ") + localized("onboarding.key_on");
    DictatingApplication application;
    ASSERT_NO_FATAL_FAILURE(application.start({DictatingApplication::Profile::Model::fixture, false, true}));
    EXPECT_FALSE(application.showsText(keyRowOn)) << application.screen();
    ASSERT_TRUE(bindTheKey(application));
    ASSERT_TRUE(wayland::holdKey(QStringLiteral("F9"), 400));
    EXPECT_TRUE(waitPatiently([&] { return application.showsText(keyRowOn); })) << application.screen();
}

} // namespace

namespace {

// `quillvane --push-to-talk ACTION` as a desktop's shortcut runs it: its exit status.
int runKeyCommand(const DictatingApplication& application, const char* action,
                  QProcessEnvironment environment = wayland::clientEnvironment())
{
    QProcess command;
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), application.runtimeFolder());
    command.setProcessEnvironment(environment);
    command.start(QStringLiteral(QUILLVANE_BINARY), {QStringLiteral("--push-to-talk"), QString::fromLatin1(action)});
    if (!command.waitForFinished(30000))
        return -1;
    return command.exitStatus() == QProcess::NormalExit ? command.exitCode() : -1;
}

// The command line's actions reach the running instance: a release with nothing
// recording does nothing, a second press while recording neither ends nor restarts the
// recording, and a toggle starts and ends one; each command ends with status 0.
TEST_F(WaylandSessionTest, TheCommandLinesActionsReachTheRunningInstance)
{
    DictatingApplication application;
    ASSERT_NO_FATAL_FAILURE(application.start({DictatingApplication::Profile::Model::fixture, true, true}));
    const auto finalText = [&] { return application.textLabelled("ptt.final_accessibility_label").value_or(QString()); };

    EXPECT_EQ(runKeyCommand(application, "release"), 0);
    EXPECT_FALSE(application.shows("ptt.status_recording")) << application.screen();
    EXPECT_EQ(runKeyCommand(application, "press"), 0);
    ASSERT_TRUE(waitPatiently([&] { return application.shows("ptt.status_recording"); })) << application.screen();
    EXPECT_EQ(runKeyCommand(application, "press"), 0);
    application.speakTheSentence();
    EXPECT_TRUE(application.shows("ptt.status_recording")) << "a second press ended the recording";
    EXPECT_EQ(runKeyCommand(application, "release"), 0);
    EXPECT_TRUE(waitPatiently([&] { return finalText() == kSentence; })) << application.screen();

    ASSERT_TRUE(application.pressButton("ptt.set_aside")) << application.screen();
    ASSERT_TRUE(waitPatiently([&] { return finalText().isEmpty(); })) << application.screen();
    EXPECT_EQ(runKeyCommand(application, "toggle"), 0);
    ASSERT_TRUE(waitPatiently([&] { return application.shows("ptt.status_recording"); })) << application.screen();
    application.speakTheSentence();
    EXPECT_EQ(runKeyCommand(application, "toggle"), 0);
    EXPECT_TRUE(waitPatiently([&] { return !application.shows("ptt.status_recording") && finalText() == kSentence; }))
        << application.screen();
}

} // namespace

namespace {

// Whether the process's window is the active one: mutter has no command that says which
// window has the focus, and its clients say it over the accessibility bus.
bool windowIsActive(qint64 pid)
{
    const AccessibilityDriver bus;
    const std::optional<AccessibilityDriver::Element> application = bus.application(pid);
    return application
           && bus.find(*application, [&](const AccessibilityDriver::Element& element) {
                  return bus.roleName(element) == QLatin1String("frame") && bus.isActive(element);
              });
}

class GnomeSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QString why = MutterTestSession::unavailableReason(); !why.isEmpty())
            GTEST_SKIP() << qPrintable(why);
        gnome.emplace();
        ASSERT_EQ(gnome->failure(), QString());
    }

    std::optional<MutterTestSession> gnome;
};

// A dictation on GNOME, the key a custom shortcut that toggles: the sentence goes into a
// GTK entry through the accessibility bus; a field that takes nothing that way (as a
// browser's) is left as it was, and the sentence is kept in the window with GNOME's
// words, never called inserted.
TEST_F(GnomeSessionTest, TheSentenceGoesIntoAGtkEntryOrIsKeptWithGnomesWords)
{
    DictatingApplication application;
    ASSERT_NO_FATAL_FAILURE(application.start({DictatingApplication::Profile::Model::fixture, true, true, &*gnome}));
    // mutter focuses the window that maps last.
    GtkTarget target(gnome->clientEnvironment());
    ASSERT_TRUE(target.isReady());
    const auto finalText = [&] { return application.textLabelled("ptt.final_accessibility_label").value_or(QString()); };
    const auto dictate = [&] {
        ASSERT_EQ(runKeyCommand(application, "toggle", gnome->clientEnvironment()), 0);
        ASSERT_TRUE(waitPatiently([&] { return application.shows("ptt.status_recording"); })) << application.screen();
        application.speakTheSentence();
        ASSERT_EQ(runKeyCommand(application, "toggle", gnome->clientEnvironment()), 0);
    };

    ASSERT_TRUE(waitPatiently([&] { return windowIsActive(target.processID()); }));
    target.command("focus", "entry");
    ASSERT_NO_FATAL_FAILURE(dictate());
    EXPECT_TRUE(waitPatiently([&] { return target.command("get", "entry") == kSentence; }))
        << target.command("get", "entry").toStdString() << "\n" << application.screen();

    target.command("focus", "ignoring");
    ASSERT_TRUE(windowIsActive(target.processID()));
    ASSERT_NO_FATAL_FAILURE(dictate());
    EXPECT_TRUE(waitPatiently([&] { return application.shows("ptt.status_typing_not_offered_gnome"); }))
        << application.screen();
    EXPECT_EQ(finalText(), kSentence) << application.screen();
    EXPECT_EQ(target.command("get", "ignoring"), QString());
}

} // namespace
