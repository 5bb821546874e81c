// Push-to-talk in the built application with what a user meets: the key through the X
// server, speech through the audio server's microphone, the text into another
// application's field, and the window read and pressed over the accessibility bus.
#include "core/Localization.h"
#include "tests/platform/linux/accessibility/TextTargetProcess.h"
#include "tests/support/AccessibilityDriver.h"
#include "tests/support/ProcessSignals.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/X11Clipboard.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace quillvane;
using namespace quillvane::testing;

namespace {

const QString kSentence = QStringLiteral("The quick brown fox jumps over the lazy dog.");
// Generous: the machine is shared, and the engine, the bus and the X server answer in
// their own time.
constexpr int kPatience = 60000;

bool run(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    return tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

bool pushToTalkKey(const char* action)
{
    return run(QStringLiteral("xdotool"), {QString::fromLatin1(action), QStringLiteral("Control_R")});
}

// The built application with data and settings folders of its own: the fixture model,
// which says its sentence whatever it hears, as the speech model, the key switched on and
// the first-run screen behind it.
class Application {
public:
    bool start()
    {
        const QString models = m_home.filePath(QStringLiteral("data/quillvane/Models"));
        const QString settings = m_home.filePath(QStringLiteral("config/Quillvane"));
        if (!QDir().mkpath(models) || !QDir().mkpath(settings))
            return false;
        if (!QFile::copy(QStringLiteral(QUILLVANE_FIXTURE_MODEL), models + QStringLiteral("/ggml-base.bin")))
            return false;
        QFile defaults(settings + QStringLiteral("/defaults.json"));
        const char* settingsText = R"({"ptt.fnInputEnabled": true, "onboarding.hasCompletedPermissionSetup": true})";
        if (!defaults.open(QIODevice::WriteOnly) || defaults.write(settingsText) < 0)
            return false;
        defaults.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(QUILLVANE_BINARY), {});
        return m_process.waitForStarted();
    }

    ~Application()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        signalProcess(m_process, SIGTERM);
        if (!m_process.waitForFinished(20000))
            m_process.kill();
    }

    qint64 processID() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() == QProcess::Running; }

private:
    QTemporaryDir m_home;
    QProcess m_process;
};

class PushToTalkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
            GTEST_SKIP() << "needs the desktop services of tools/with-test-services.sh";
        m_speech = m_scratch.filePath(QStringLiteral("sentence.wav"));
        ASSERT_TRUE(run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), m_speech, kSentence}));
        ASSERT_TRUE(m_driver.isConnected());
        ASSERT_TRUE(m_application.start());
        ASSERT_TRUE(waitFor([&] { return shows("transcription.loaded") && shows("ptt.input_listening"); }))
            << "the window never said it was ready: " << screen();
    }

    static bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, kPatience); }

    std::optional<AccessibilityDriver::Element> window() const
    {
        return m_driver.application(m_application.processID());
    }
    QStringList shownNames() const
    {
        const auto root = window();
        return root ? m_driver.shownNames(*root) : QStringList();
    }
    bool shows(const char* key) const { return shownNames().contains(localized(key)); }
    // What the window shows, for failure messages.
    std::string screen() const { return shownNames().join(QStringLiteral(" | ")).toStdString(); }
    // The text of the window's element of that accessibility label.
    std::optional<QString> textLabelled(const char* key) const
    {
        const auto root = window();
        const auto element = root ? m_driver.find(*root, [&](const AccessibilityDriver::Element& candidate) {
            return m_driver.name(candidate) == localized(key) && m_driver.isShowing(candidate);
        })
                                  : std::nullopt;
        return element ? std::optional(m_driver.text(*element)) : std::nullopt;
    }
    bool pressButton(const char* key) const
    {
        const auto root = window();
        const auto button = root ? m_driver.findNamed(*root, QStringLiteral("push button"), localized(key))
                                 : std::nullopt;
        return button && m_driver.press(*button);
    }

    // Holds the key while the microphone hears the sentence, until the window shows
    // partial text, then lets it go.
    void dictateTheSentence()
    {
        ASSERT_TRUE(pushToTalkKey("keydown"));
        ASSERT_TRUE(waitFor([&] { return shows("ptt.status_recording"); })) << screen();
        ASSERT_TRUE(run(QStringLiteral("paplay"), {QStringLiteral("--device=quillvane_mic_feed"), m_speech}));
        // Not the whole patience: the key stays down meanwhile, and a minute of audio
        // would be two windows of text.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return textLabelled("ptt.partial_accessibility_label").value_or(QString()) == kSentence; }, 15000))
            << "no partial text while the key was held";
        ASSERT_TRUE(pushToTalkKey("keyup"));
    }

    QTemporaryDir m_scratch;
    QString m_speech;
    AccessibilityDriver m_driver;
    Application m_application;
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

    ASSERT_TRUE(pushToTalkKey("keydown"));
    ASSERT_TRUE(waitFor([&] { return shows("ptt.status_recording"); }))
        << "the second dictation did not start: " << screen();
    QTest::qWait(2500);
    ASSERT_TRUE(pushToTalkKey("keyup"));
    EXPECT_TRUE(waitFor([&] { return shows("ptt.status_no_speech"); })) << screen();
    EXPECT_TRUE(m_application.isRunning());
}

} // namespace
