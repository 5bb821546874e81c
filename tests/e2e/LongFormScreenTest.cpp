// The long-form screen of the built application as a person and a screen reader use it:
// a recording from the home screen through the virtual microphone, paused, corrected
// by typing, resumed, stopped, reviewed and copied to the clipboard, then opened again
// from the history. Every face is photographed for review, at scale 1 and 2.
#include "core/Localization.h"
#include "tests/e2e/X11Windows.h"
#include "tests/support/AccessibilityDriver.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/X11Clipboard.h"
#include "tests/support/RunTool.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace quillvane;
using namespace quillvane::testing;
using Element = AccessibilityDriver::Element;

namespace {

// The fixture model says this whatever speech it hears.
const QString kSentence = QStringLiteral("The quick brown fox jumps over the lazy dog.");
const QString kTyped = QStringLiteral(" Checked by hand.");
constexpr int kPatience = 60000;

// The application's own folders in scratch space: the fixture model, the first run done,
// its own instance lock, the test services' audio server and keyring.
class ScreenWorld {
public:
    explicit ScreenWorld(int scale)
    {
        for (const char* folder : {"data/quillvane/Models", "config/Quillvane", "runtime"})
            QDir(root.path()).mkpath(QString::fromLatin1(folder));
        QFile::setPermissions(path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        isReady = QFile::copy(QStringLiteral(QUILLVANE_FIXTURE_MODEL), path("data/quillvane/Models/ggml-base.bin"));
        QFile defaults(path("config/Quillvane/defaults.json"));
        isReady = isReady && defaults.open(QIODevice::WriteOnly)
                  && defaults.write(R"({"onboarding.hasCompletedPermissionSetup": true})") > 0;
        environment = QProcessEnvironment::systemEnvironment();
        const QString audioServer = environment.value(QStringLiteral("XDG_RUNTIME_DIR")) + QStringLiteral("/pulse/native");
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + audioServer);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    }

    QString path(const char* relative) const { return root.path() + QLatin1Char('/') + QString::fromLatin1(relative); }

    QTemporaryDir root;
    QProcessEnvironment environment;
    bool isReady = false;
};

class LongFormScreenTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
            GTEST_SKIP() << "needs the desktop services of tools/with-test-services.sh";
        ASSERT_TRUE(world.isReady);
        ASSERT_TRUE(driver.isConnected());
        speech = world.path("sentence.wav");
        ASSERT_TRUE(runTool(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), speech, kSentence}));
    }

    void TearDown() override
    {
        if (!application || application->state() == QProcess::NotRunning || application->processId() <= 0)
            return;
        ::kill(pid_t(application->processId()), SIGTERM);
        if (!application->waitForFinished(20000))
            application->kill();
    }

    void launch()
    {
        application = std::make_unique<QProcess>();
        application->setProcessEnvironment(world.environment);
        application->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        application->start(QStringLiteral(QUILLVANE_BINARY), {});
        ASSERT_TRUE(application->waitForStarted());
        ASSERT_TRUE(waitFor([&] { return (window = driver.application(application->processId())).has_value(); }));
        ASSERT_TRUE(waitFor([&] { return shows("home.new_recording"); })) << tree();
    }

    static bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, kPatience); }

    // The element of that role (any, when empty) and name that shows. At scale 2 the
    // screen holds half as much, and Qt 6.4 reports what lies below the window's fold as
    // invisible, though it is there and acts, as for a person who scrolls: there, one
    // that does not show counts when none does.
    std::optional<Element> visible(const QString& role, const QString& name) const
    {
        const auto matches = [&](const Element& element) {
            return driver.name(element) == name && (role.isEmpty() || driver.roleName(element) == role);
        };
        const auto shown = driver.find(*window, [&](const Element& element) {
            return matches(element) && driver.isVisible(element);
        });
        if (shown || GetParam() == 1)
            return shown;
        return driver.find(*window, matches);
    }
    bool shows(const char* key) const { return visible(QString(), localized(key)).has_value(); }
    // Every element's role, name and whether it is shown, for failure messages.
    std::string tree() const
    {
        QStringList all;
        (void)driver.find(*window, [&](const Element& element) {
            all << QStringLiteral("%1:%2%3").arg(driver.roleName(element), driver.name(element),
                                                driver.isVisible(element) ? QString() : QStringLiteral(" (hidden)"));
            return false;
        });
        return all.join(QStringLiteral(" | ")).toStdString();
    }
    std::string screen() const { return driver.shownNames(*window).join(QStringLiteral(" | ")).toStdString(); }

    bool press(const char* key) const
    {
        const auto button = visible(QStringLiteral("push button"), localized(key));
        return button && driver.press(*button);
    }
    bool isEnabled(const char* key) const
    {
        const auto button = visible(QStringLiteral("push button"), localized(key));
        return button && driver.isEnabled(*button);
    }
    QString transcriptText() const
    {
        const auto editor = visible(QStringLiteral("text"), localized("longform.transcript_accessibility"));
        return editor ? driver.text(*editor) : QString();
    }

    // The keyboard to the window, as a click on it would give; the test X server has no
    // window manager to do it.
    bool focusWindow() const
    {
        const auto windows = X11Windows().viewableWindowsOfProcess(application->processId());
        return !windows.empty()
               && runTool(QStringLiteral("xdotool"),
                      {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(windows.front())});
    }
    // Gives the control the keyboard focus, then the keys as a person types them.
    bool keys(const Element& control, const QStringList& arguments) const
    {
        return driver.grabFocus(control) && focusWindow() && runTool(QStringLiteral("xdotool"), arguments);
    }

    void speak() const
    {
        ASSERT_TRUE(runTool(QStringLiteral("paplay"), {QStringLiteral("--device=quillvane_mic_feed"), speech}));
    }

    void screenshot(const char* face) const
    {
        const QString folder = QStringLiteral(QUILLVANE_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        runTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                       QStringLiteral("%1/%2-scale%3.png").arg(folder, QLatin1String(face)).arg(GetParam())});
    }

    // Every showing control has a name to be read and takes the keyboard focus.
    void expectControlsNamedAndFocusable() const
    {
        const QStringList controls{QStringLiteral("push button"), QStringLiteral("radio button"), QStringLiteral("text")};
        int seen = 0;
        (void)driver.find(*window, [&](const Element& element) {
            const QString role = driver.roleName(element);
            if (!controls.contains(role) || !driver.isVisible(element))
                return false;
            ++seen;
            const QString name = driver.name(element);
            EXPECT_FALSE(name.isEmpty()) << "a " << role.toStdString() << " without a name";
            EXPECT_TRUE(driver.isFocusable(element))
                << role.toStdString() << " '" << name.toStdString() << "' cannot take the keyboard focus";
            return false;
        });
        EXPECT_GT(seen, 0) << screen();
    }

    ScreenWorld world{GetParam()};
    AccessibilityDriver driver;
    std::unique_ptr<QProcess> application;
    std::optional<Element> window;
    QString speech;
};

} // namespace

TEST_P(LongFormScreenTest, RecordPauseCorrectResumeStopReviewCopyAndReopen)
{
    launch();
    ASSERT_TRUE(press("home.new_recording"));
    ASSERT_TRUE(waitFor([&] { return shows("longform.source_question"); })) << screen();
    ASSERT_TRUE(waitFor([&] { return isEnabled("longform.continue"); })) << "the model never became ready: " << screen();
    const auto microphone = visible(QStringLiteral("radio button"), localized("longform.source_microphone"));
    ASSERT_TRUE(microphone) << tree();
    EXPECT_TRUE(driver.isChecked(*microphone));
    expectControlsNamedAndFocusable();
    screenshot("source-choice");

    // Continue from the keyboard: Space on the focused button.
    const auto start = visible(QStringLiteral("push button"), localized("longform.continue"));
    ASSERT_TRUE(start && keys(*start, {QStringLiteral("key"), QStringLiteral("space")}));
    ASSERT_TRUE(waitFor([&] { return shows("longform.recording_title"); })) << screen();
    EXPECT_TRUE(shows("longform.audio_activity"));
    EXPECT_FALSE(driver.find(*window, [&](const Element& element) {
        return driver.isVisible(element) && driver.name(element) == localized("longform.transcript_accessibility");
    })) << "the transcript shows while recording";
    speak();
    screenshot("recording");
    expectControlsNamedAndFocusable();

    // The pause recognises what was heard so far and opens the transcript for editing.
    ASSERT_TRUE(press("longform.pause"));
    ASSERT_TRUE(waitFor([&] { return shows("longform.paused_title"); })) << screen();
    ASSERT_TRUE(waitFor([&] { return transcriptText() == kSentence; })) << transcriptText().toStdString();
    const auto editor = visible(QStringLiteral("text"), localized("longform.transcript_accessibility"));
    ASSERT_TRUE(editor);
    ASSERT_TRUE(keys(*editor, {QStringLiteral("key"), QStringLiteral("ctrl+End")}));
    ASSERT_TRUE(runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), kTyped}));
    ASSERT_TRUE(waitFor([&] { return transcriptText() == kSentence + kTyped; })) << transcriptText().toStdString();
    screenshot("paused");
    expectControlsNamedAndFocusable();

    // The next chunk is written after the correction.
    ASSERT_TRUE(press("longform.resume"));
    ASSERT_TRUE(waitFor([&] { return shows("longform.recording_title"); })) << screen();
    speak();
    ASSERT_TRUE(press("longform.stop"));
    ASSERT_TRUE(waitFor([&] { return shows("longform.review_title"); })) << screen();
    const QString expected = kSentence + kTyped + QLatin1Char(' ') + kSentence;
    ASSERT_TRUE(waitFor([&] { return transcriptText() == expected; })) << transcriptText().toStdString();
    EXPECT_TRUE(shows("longform.review_saved_label")) << screen();
    EXPECT_TRUE(shows("longform.review_saved_subtitle")) << screen();

    ASSERT_TRUE(press("longform.copy_transcript"));
    ASSERT_TRUE(waitFor([&] { return shows("longform.status_copied"); })) << screen();
    EXPECT_EQ(clipboardAsOthersSeeIt(), expected);
    screenshot("review");
    expectControlsNamedAndFocusable();

    // Done returns home; the history's row of the recording opens it again for review.
    ASSERT_TRUE(press("longform.done"));
    ASSERT_TRUE(waitFor([&] { return shows("home.new_recording"); })) << screen();
    ASSERT_TRUE(press("shell.history"));
    std::optional<Element> row;
    ASSERT_TRUE(waitFor([&] {
        row = driver.find(*window, [&](const Element& element) {
            return driver.isVisible(element) && driver.roleName(element) == QStringLiteral("push button")
                   && driver.name(element).contains(kTyped.trimmed());
        });
        return row.has_value();
    })) << screen();
    ASSERT_TRUE(driver.press(*row));
    ASSERT_TRUE(waitFor([&] { return shows("longform.review_title"); })) << screen();
    EXPECT_EQ(transcriptText(), expected);
    ASSERT_TRUE(press("longform.done"));
    ASSERT_TRUE(waitFor([&] { return shows("history.title"); })) << "Done did not go back to the history: " << screen();

    // Deleted, the recording can be brought back for a moment; deleted for good, it
    // leaves the long-form screen too, which starts a new recording from the choice of
    // source instead of a review that cannot be saved.
    const auto rowShows = [&] {
        const auto isRow = [&](const Element& element) {
            return driver.roleName(element) == QStringLiteral("push button")
                   && driver.name(element).contains(kTyped.trimmed());
        };
        const auto shown = driver.find(*window, [&](const Element& element) { return isRow(element) && driver.isVisible(element); });
        return shown || (GetParam() == 2 && driver.find(*window, isRow));
    };
    ASSERT_TRUE(press("history.delete_transcript"));
    ASSERT_TRUE(waitFor([&] { return !rowShows() && shows("history.deleted_notice"); })) << screen();
    ASSERT_TRUE(press("history.undo_delete"));
    // A hidden notice stays in the tree, which at scale 2 counts as shown.
    ASSERT_TRUE(waitFor([&] {
        return rowShows() && !driver.find(*window, [&](const Element& element) {
            return driver.isVisible(element) && driver.name(element) == localized("history.deleted_notice");
        });
    })) << screen();
    ASSERT_TRUE(press("history.delete_transcript"));
    ASSERT_TRUE(waitFor([&] { return shows("history.deleted_notice"); })) << screen();
    ASSERT_TRUE(press("shell.capture"));
    ASSERT_TRUE(waitFor([&] { return shows("home.new_recording"); })) << screen();
    ASSERT_TRUE(press("home.new_recording"));
    EXPECT_TRUE(waitFor([&] { return shows("longform.source_question"); })) << screen();
    EXPECT_FALSE(shows("longform.review_not_saved_label")) << screen();
}

INSTANTIATE_TEST_SUITE_P(Scales, LongFormScreenTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& scale) { return "Scale" + std::to_string(scale.param); });
