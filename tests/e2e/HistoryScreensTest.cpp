#include "tests/e2e/X11Windows.h"
#include "tests/support/AccessibilityDriver.h"
#include "tests/support/RunTool.h"

#include "core/Localization.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using quillvane::localized;
using quillvane::testing::AccessibilityDriver;
using quillvane::testing::runTool;

namespace {

// The application's own folders in scratch space, its first-run screen already done.
class ScreensWorld {
public:
    ScreensWorld()
    {
        for (const char* folder : {"data", "config/Quillvane", "runtime"})
            QDir(root.path()).mkpath(QString::fromLatin1(folder));
        QFile::setPermissions(path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile defaults(path("config/Quillvane/defaults.json"));
        if (defaults.open(QIODevice::WriteOnly))
            defaults.write(R"({"onboarding.hasCompletedPermissionSetup": true})");
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
    }

    QString path(const char* relative) const { return root.path() + QLatin1Char('/') + QString::fromLatin1(relative); }

    bool seed(const QStringList& arguments) const
    {
        QProcess seeder;
        seeder.setProcessEnvironment(environment);
        seeder.setProcessChannelMode(QProcess::ForwardedChannels);
        seeder.start(QStringLiteral(QUILLVANE_HISTORY_SEEDER), arguments);
        return seeder.waitForFinished(30000) && seeder.exitStatus() == QProcess::NormalExit && seeder.exitCode() == 0;
    }

    std::unique_ptr<QProcess> startApplication() const
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(QUILLVANE_BINARY), {});
        return process;
    }

    QByteArray defaultsFile() const
    {
        QFile file(path("config/Quillvane/defaults.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir root;
    QProcessEnvironment environment;
};

// The whole screen as a person sees it, kept beside the test's output for review.
void screenshot(const char* name)
{
    const QString folder = QStringLiteral(QUILLVANE_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    runTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                   folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png")});
}

class HistoryScreensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
            GTEST_SKIP() << "needs the desktop services of tools/with-test-services.sh";
        ASSERT_TRUE(driver.isConnected());
    }

    void TearDown() override { quit(); }

    void launch()
    {
        application = world.startApplication();
        ASSERT_TRUE(application->waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor([&] { return (root = driver.application(application->processId())).has_value(); },
                                    30000));
        ASSERT_TRUE(waitShown(localized("shell.history")));
    }

    void quit()
    {
        if (!application || application->state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(application->processId()), SIGTERM);
        application->waitForFinished(20000);
    }

    bool waitShown(const QString& name, bool shown = true)
    {
        return QTest::qWaitFor([&] { return driver.shownNames(*root).contains(name) == shown; }, 20000);
    }
    // A shown element whose name contains part, such as a row holding a transcript.
    bool waitShowing(const QString& part, bool shown = true)
    {
        return QTest::qWaitFor([&] { return showing(part).has_value() == shown; }, 20000);
    }
    std::optional<AccessibilityDriver::Element> showing(const QString& part)
    {
        return driver.find(*root, [&](const AccessibilityDriver::Element& element) {
            return driver.isShowing(element) && driver.name(element).contains(part);
        });
    }
    bool press(const QString& role, const QString& name)
    {
        const auto element = driver.find(*root, [&](const AccessibilityDriver::Element& candidate) {
            return driver.isShowing(candidate) && driver.roleName(candidate) == role && driver.name(candidate) == name;
        });
        return element && driver.press(*element);
    }
    // The same within the element whose name contains part: a row's own delete button,
    // the dialog's own confirm button.
    bool pressWithin(const QString& part, const QString& role, const QString& name)
    {
        const auto container = showing(part);
        if (!container)
            return false;
        const auto element = driver.findNamed(*container, role, name);
        return element && driver.press(*element);
    }
    bool type(const QString& fieldName, const QStringList& keys)
    {
        const auto field = driver.findNamed(*root, QStringLiteral("text"), fieldName);
        if (!field || !driver.grabFocus(*field))
            return false;
        // Without a window manager nothing gives the window the X input focus.
        const auto windows = X11Windows().viewableWindowsOfProcess(application->processId());
        if (windows.empty()
            || !runTool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                                QString::number(windows.front())}))
            return false;
        QStringList arguments = {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")};
        return runTool(QStringLiteral("xdotool"), arguments + keys);
    }

    ScreensWorld world;
    AccessibilityDriver driver;
    std::unique_ptr<QProcess> application;
    std::optional<AccessibilityDriver::Element> root;
};

const QString kCafe = QStringLiteral("Un café au lait, s'il vous plaît");
const QString kMeeting = QStringLiteral("Meeting notes for Thursday");
const QString kOld = QStringLiteral("A note from ten days ago");
const QString kRecording = QStringLiteral("A long recording from last week");

TEST_F(HistoryScreensTest, SearchDeleteRetentionRawAudioAndClear)
{
    ASSERT_TRUE(world.seed({QStringLiteral("--raw-audio"), QStringLiteral("12:longform:125:") + kRecording,
                            QStringLiteral("10:ptt:") + kOld, QStringLiteral("0:ptt:") + kMeeting,
                            QStringLiteral("0:ptt:") + kCafe}));
    launch();
    ASSERT_TRUE(press(QStringLiteral("push button"), localized("shell.history")));
    ASSERT_TRUE(waitShowing(kCafe)) << qPrintable(driver.shownNames(*root).join(QLatin1Char('|')));
    EXPECT_TRUE(waitShown(localized("history.today")));
    screenshot("history-list");

    // "cafe" finds "Café", typed as a person types it.
    ASSERT_TRUE(type(localized("history.search_sessions"), {"c", "a", "f", "e"}));
    EXPECT_TRUE(waitShowing(kMeeting, false));
    EXPECT_TRUE(showing(kCafe).has_value());
    ASSERT_TRUE(type(localized("history.search_sessions"), {"x", "y"}));
    EXPECT_TRUE(waitShown(localized("history.search_no_results")));
    screenshot("history-no-results");
    ASSERT_TRUE(type(localized("history.search_sessions"), {"ctrl+a", "BackSpace"}));
    ASSERT_TRUE(waitShowing(kMeeting));

    // One row's own delete button.
    ASSERT_TRUE(pressWithin(kMeeting, QStringLiteral("push button"), localized("history.delete_transcript")));
    EXPECT_TRUE(waitShowing(kMeeting, false));
    EXPECT_TRUE(showing(kCafe).has_value());

    // A week's retention removes the two older ones, after saying how many go.
    ASSERT_TRUE(press(QStringLiteral("push button"), localized("shell.settings")));
    ASSERT_TRUE(waitShown(localized("settings.retention_picker")));
    screenshot("settings");
    ASSERT_TRUE(press(QStringLiteral("push button"), localized("settings.retention_picker"))
                || press(QStringLiteral("menu"), localized("settings.retention_picker")));
    ASSERT_TRUE(waitShown(localized("history.retention_7_days")));
    ASSERT_TRUE(press(QStringLiteral("menu item"), localized("history.retention_7_days")));
    const QString question =
        localized("settings.retention_confirmation_many").arg(2).arg(localized("history.retention_7_days"));
    ASSERT_TRUE(waitShown(question));
    screenshot("settings-confirmation");
    ASSERT_TRUE(press(QStringLiteral("push button"), localized("settings.retention_confirmation_action")));
    EXPECT_TRUE(waitShown(question, false));

    // Raw audio off: the old recording's audio went with it, so nothing is asked.
    // The switch reads as a check box over the bus and is pressed like a button.
    ASSERT_TRUE(press(QStringLiteral("check box"), localized("settings.raw_audio_title")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return world.defaultsFile().contains(R"("rawAudioHistoryEnabled": false)"); },
                                10000))
        << world.defaultsFile().constData();

    // The list of models opens from here too, and closes again.
    ASSERT_TRUE(press(QStringLiteral("push button"), localized("models.choose_another")));
    ASSERT_TRUE(waitShown(localized("models.choose_file")));
    ASSERT_TRUE(press(QStringLiteral("push button"), localized("models.close")));
    EXPECT_TRUE(waitShown(localized("models.choose_file"), false));

    ASSERT_TRUE(press(QStringLiteral("push button"), localized("shell.history")));
    ASSERT_TRUE(waitShowing(kCafe));
    EXPECT_FALSE(showing(kOld).has_value());
    EXPECT_FALSE(showing(kRecording).has_value());
    EXPECT_TRUE(waitShown(localized("history.retention_summary_7_days")));

    // Also after a restart.
    quit();
    launch();
    ASSERT_TRUE(press(QStringLiteral("push button"), localized("shell.history")));
    ASSERT_TRUE(waitShowing(kCafe));
    EXPECT_FALSE(showing(kOld).has_value());
    EXPECT_TRUE(waitShown(localized("history.retention_summary_7_days")));
    EXPECT_TRUE(waitShown(localized("history.raw_audio_off")));

    // Clear: cancelled keeps everything, confirmed removes it.
    ASSERT_TRUE(press(QStringLiteral("push button"), localized("history.clear_history")));
    ASSERT_TRUE(waitShown(localized("history.clear_confirmation_message")));
    screenshot("history-clear-confirmation");
    ASSERT_TRUE(press(QStringLiteral("push button"), localized("history.cancel")));
    EXPECT_TRUE(waitShown(localized("history.clear_confirmation_message"), false));
    EXPECT_TRUE(showing(kCafe).has_value());
    ASSERT_TRUE(press(QStringLiteral("push button"), localized("history.clear_history")));
    ASSERT_TRUE(pressWithin(localized("history.clear_confirmation_title"), QStringLiteral("push button"),
                            localized("history.clear_history")));
    EXPECT_TRUE(waitShown(localized("history.empty_title")));
    EXPECT_FALSE(showing(kCafe).has_value());
    screenshot("history-empty");
}

TEST_F(HistoryScreensTest, AHistoryThatCannotBeReadShowsTheStorageError)
{
    ASSERT_TRUE(world.seed({QStringLiteral("0:ptt:") + kCafe}));
    QFile file(world.path("data/Quillvane/TranscriptHistory.enc"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    bytes[bytes.size() / 2] = char(~bytes[bytes.size() / 2]);
    file.seek(0);
    file.write(bytes);
    file.close();

    launch();
    ASSERT_TRUE(press(QStringLiteral("push button"), localized("shell.history")));
    EXPECT_TRUE(waitShown(localized("history.storage_error_title")));
    EXPECT_FALSE(showing(kCafe).has_value());
    screenshot("history-storage-error");
}

// The privacy window from the application's menu: on a fresh install both choices are
// off, and a build without the services' configuration offers neither.
TEST_F(HistoryScreensTest, PrivacyWindowStartsWithBothChoicesOff)
{
    launch();
    // The menu bar's one menu, by its place: Qt names the bar after it.
    const auto menuBar = driver.find(*root, [&](const AccessibilityDriver::Element& candidate) {
        return driver.roleName(candidate) == QStringLiteral("menu bar");
    });
    ASSERT_TRUE(menuBar);
    const auto menus = driver.children(*menuBar);
    ASSERT_FALSE(menus.isEmpty());
    ASSERT_TRUE(driver.press(menus.first()));
    ASSERT_TRUE(waitShown(localized("diagnostics.section")));
    ASSERT_TRUE(press(QStringLiteral("menu item"), localized("diagnostics.section")));
    ASSERT_TRUE(waitShown(localized("diagnostics.usage_title")));
    EXPECT_TRUE(waitShown(localized("diagnostics.unavailable")));

    // Pressing a switch of a feature this build cannot offer changes nothing.
    ASSERT_TRUE(press(QStringLiteral("check box"), localized("diagnostics.usage_title")));
    ASSERT_TRUE(press(QStringLiteral("push button"), localized("diagnostics.whats_sent")));
    EXPECT_TRUE(waitShown(localized("diagnostics.usage_fields") + QStringLiteral("\n\n")
                          + localized("diagnostics.usage_retention")));
    screenshot("privacy-window");
    EXPECT_FALSE(world.defaultsFile().contains("usageStatisticsOptIn")) << world.defaultsFile().constData();
    EXPECT_FALSE(world.defaultsFile().contains("crashReportsOptIn"));
}

} // namespace
