// The main window of the built application as a keyboard user and a screen reader meet
// it: the first-run screen with the accessibility bus switched off, the home screen and
// the way into push-to-talk and back, every control named and reachable, and a start
// with no tray on the desktop.
#include "core/Localization.h"
#include "tests/e2e/X11Windows.h"
#include "tests/support/AccessibilityDriver.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/RunTool.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace quillvane;
using namespace quillvane::testing;
using Element = AccessibilityDriver::Element;

namespace {

// Generous: the machine is shared, and the bus, the X server and the engine answer in
// their own time.
constexpr int kPatience = 60000;

bool pressKey(const char* key)
{
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(key)});
}

// The keyboard to that window, as a click on it would; the test X server has no window
// manager to give it.
bool focusWindow(unsigned long window)
{
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
}

// org.a11y.Status IsEnabled on the session bus: the switch a desktop's accessibility
// setting turns, which Qt's bridge follows.
QDBusMessage accessibilityStatusCall(const QString& method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"), method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
}

bool setAccessibilityEnabled(bool enabled)
{
    return accessibilityStatusCall(QStringLiteral("Set"), {QStringLiteral("org.a11y.Status"),
                                                           QStringLiteral("IsEnabled"),
                                                           QVariant::fromValue(QDBusVariant(enabled))})
               .type() == QDBusMessage::ReplyMessage;
}

bool isAccessibilityEnabled()
{
    const QDBusMessage reply =
        accessibilityStatusCall(QStringLiteral("Get"), {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled")});
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
           && qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
}

// The desktop's accessibility switch, which browsers read when they start, as another
// program finds it in the settings store.
QString desktopAccessibilitySwitch()
{
    QProcess gsettings;
    gsettings.start(QStringLiteral("gsettings"), {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                                                  QStringLiteral("toolkit-accessibility")});
    return gsettings.waitForFinished(10000) ? QString::fromUtf8(gsettings.readAllStandardOutput()).trimmed() : QString();
}

bool setDesktopAccessibilitySwitch(bool on)
{
    return runTool(QStringLiteral("gsettings"), {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.interface"),
                                             QStringLiteral("toolkit-accessibility"),
                                             on ? QStringLiteral("true") : QStringLiteral("false")});
}

// The built application on a profile of its own, with what the case puts in its
// settings and, if asked, the fixture model as its speech model.
class Application {
public:
    explicit Application(const QByteArray& settings = {}, bool withModel = false)
    {
        const QString config = m_home.filePath(QStringLiteral("config/Quillvane"));
        const QString models = m_home.filePath(QStringLiteral("data/quillvane/Models"));
        m_isPrepared = QDir().mkpath(config) && QDir().mkpath(models);
        if (withModel)
            m_isPrepared = m_isPrepared && QFile::copy(QStringLiteral(QUILLVANE_FIXTURE_MODEL), models + "/ggml-base.bin");
        if (!settings.isEmpty()) {
            QFile defaults(config + QStringLiteral("/defaults.json"));
            m_isPrepared = m_isPrepared && defaults.open(QIODevice::WriteOnly) && defaults.write(settings) >= 0;
        }
    }

    ~Application()
    {
        for (QProcess* process : {&m_second, &m_primary}) {
            // Once ended, the id is 0, and signalling 0 would reach the whole test.
            if (process->state() == QProcess::NotRunning || process->processId() <= 0)
                continue;
            ::kill(pid_t(process->processId()), SIGTERM);
            if (!process->waitForFinished(20000))
                process->kill();
        }
    }

    bool start() { return m_isPrepared && launch(m_primary); }
    // Quits and starts again on the same profile.
    bool restart()
    {
        if (m_primary.processId() <= 0)
            return false;
        m_errors += QString::fromLocal8Bit(m_primary.readAllStandardError());
        ::kill(pid_t(m_primary.processId()), SIGTERM);
        return m_primary.waitForFinished(20000) && launch(m_primary);
    }
    // Another launch on the same profile, as a second click on the launcher.
    bool launchAgain() { return launch(m_second) && m_second.waitForFinished(kPatience); }

    qint64 processId() const { return m_primary.processId(); }
    QString errorOutput() { return m_errors += QString::fromLocal8Bit(m_primary.readAllStandardError()); }
    // The settings as the application last saved them.
    QByteArray savedSettings() const
    {
        QFile defaults(m_home.filePath(QStringLiteral("config/Quillvane/defaults.json")));
        return defaults.open(QIODevice::ReadOnly) ? defaults.readAll() : QByteArray();
    }

private:
    bool launch(QProcess& process)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUILLVANE_BINARY), {});
        return process.waitForStarted();
    }

    QTemporaryDir m_home;
    bool m_isPrepared = false;
    QProcess m_primary;
    QProcess m_second;
    QString m_errors;
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
            GTEST_SKIP() << "needs the desktop services of tools/with-test-services.sh";
        ASSERT_TRUE(m_driver.isConnected());
        ASSERT_TRUE(m_windows.isConnected());
    }

    void TearDown() override
    {
        // The next test, and the services' other users, find the bus and the desktop's
        // switch as they were.
        if (!isAccessibilityEnabled()) {
            EXPECT_TRUE(setAccessibilityEnabled(true));
        }
        if (desktopAccessibilitySwitch() != QStringLiteral("true")) {
            EXPECT_TRUE(setDesktopAccessibilitySwitch(true));
        }
    }

    static bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, kPatience); }

    bool windowShows(const Application& application) const
    {
        return !m_windows.viewableWindowsOfProcess(application.processId()).empty();
    }
    std::optional<Element> root(const Application& application) const
    {
        return m_driver.application(application.processId());
    }
    QStringList shownNames(const Application& application) const
    {
        const auto window = root(application);
        return window ? m_driver.shownNames(*window) : QStringList();
    }
    bool shows(const Application& application, const QString& name) const
    {
        return shownNames(application).contains(name);
    }
    std::string screen(const Application& application) const
    {
        return shownNames(application).join(QStringLiteral(" | ")).toStdString();
    }
    bool press(const Application& application, const QString& name) const
    {
        const auto window = root(application);
        const auto button = window ? m_driver.findNamed(*window, QStringLiteral("push button"), name) : std::nullopt;
        return button && m_driver.press(*button);
    }
    // Every showing control a user acts on has a name to be read and takes the focus
    // from the keyboard; the failures name the role and what the control says.
    void expectControlsNamedAndFocusable(const Application& application) const
    {
        const auto window = root(application);
        ASSERT_TRUE(window);
        const QStringList controls{QStringLiteral("push button"), QStringLiteral("page tab"), QStringLiteral("check box"),
                                   QStringLiteral("text")};
        int seen = 0;
        (void)m_driver.find(*window, [&](const Element& element) {
            const QString role = m_driver.roleName(element);
            if (!controls.contains(role) || !m_driver.isShowing(element))
                return false;
            ++seen;
            const QString name = m_driver.name(element);
            EXPECT_FALSE(name.isEmpty()) << "a " << role.toStdString() << " without a name";
            EXPECT_TRUE(m_driver.isFocusable(element)) << role.toStdString() << " '" << name.toStdString()
                                                       << "' cannot take the keyboard focus";
            return false;
        });
        EXPECT_GT(seen, 0) << "no controls found: " << screen(application);
    }

    AccessibilityDriver m_driver;
    X11Windows m_windows;
};

// First use on a desktop whose accessibility bus is off: the application is not on the
// bus, the keyboard starts on a button that grants, and Space on the accessibility
// row's Enable switches the bus on, and the desktop's switch with it. Qt joins a bus switched on only at the next start,
// so the rest shows in what the keyboard reaches: the row turned allowed by itself,
// which moved the keyboard on to Continue, and Return there finished the first run,
// as the next start shows over the bus.
TEST_F(MainWindowTest, FirstRunTurnsTheAccessibilityBusOnFromTheKeyboard)
{
    ASSERT_TRUE(setDesktopAccessibilitySwitch(false));
    ASSERT_TRUE(setAccessibilityEnabled(false));
    Application application;
    ASSERT_TRUE(application.start());
    ASSERT_TRUE(waitFor([&] { return windowShows(application); }));
    QTest::qWait(1000);
    ASSERT_FALSE(root(application)) << "the application is on a bus that is off";
    ASSERT_TRUE(focusWindow(m_windows.viewableWindowsOfProcess(application.processId()).front()));

    // The microphone's row may still be asking the audio server when the keys come, and
    // then has the first Enable; pressing it grants it and the keyboard moves on.
    for (int press = 0; press < 4 && !isAccessibilityEnabled(); ++press) {
        ASSERT_TRUE(pressKey("space"));
        (void)QTest::qWaitFor(isAccessibilityEnabled, 5000);
    }
    ASSERT_TRUE(isAccessibilityEnabled()) << "Space on the first-run screen never switched the bus on";
    EXPECT_EQ(desktopAccessibilitySwitch(), QStringLiteral("true")) << "Enable left the desktop's switch off";
    // The row turns allowed at the next permission poll, which a loaded machine may
    // delay; until then Return only presses Enable again.
    const auto finished = [&] {
        return QJsonDocument::fromJson(application.savedSettings())
            .object()
            .value(QStringLiteral("onboarding.hasCompletedPermissionSetup"))
            .toBool();
    };
    for (int press = 0; press < 5 && !finished(); ++press) {
        QTest::qWait(2000);
        ASSERT_TRUE(pressKey("Return"));
        (void)QTest::qWaitFor(finished, 3000);
    }
    ASSERT_TRUE(finished()) << "Return never reached Continue";

    ASSERT_TRUE(application.restart());
    ASSERT_TRUE(waitFor([&] { return root(application).has_value(); })) << "the application never joined the bus";
    EXPECT_TRUE(waitFor([&] { return shows(application, localized("home.title")); })) << screen(application);
    EXPECT_FALSE(shows(application, localized("onboarding.permissions_title")));
    EXPECT_FALSE(application.errorOutput().contains(QStringLiteral("qrc:/"))) << application.errorOutput().toStdString();
}

// With the bus on from the start, the first-run screen reads: the accessibility row says
// it is allowed, and every control is named and reachable.
TEST_F(MainWindowTest, FirstRunReadsOverTheBus)
{
    Application application;
    ASSERT_TRUE(application.start());
    const QString allowed = localized("settings.accessibility_title") + QStringLiteral(": ")
                            + localized("settings.permission_allowed");
    ASSERT_TRUE(waitFor([&] { return shows(application, allowed); })) << screen(application);
    EXPECT_TRUE(shows(application, localized("onboarding.permissions_title")));
    expectControlsNamedAndFocusable(application);
}

// After the first run: the home screen with its model ready and the sidebar's one
// destination, into push-to-talk by its button (which starts listening) and back home by
// the screen's close button once the dictation is cancelled.
TEST_F(MainWindowTest, HomeLeadsIntoPushToTalkAndBack)
{
    Application application(R"({"onboarding.hasCompletedPermissionSetup": true})", true);
    ASSERT_TRUE(application.start());
    ASSERT_TRUE(waitFor([&] { return shows(application, localized("transcription.loaded")); })) << screen(application);
    EXPECT_TRUE(shows(application, localized("home.title")));
    const auto window = root(application);
    ASSERT_TRUE(window);
    const auto capture = m_driver.findNamed(*window, QStringLiteral("push button"), localized("shell.capture"));
    ASSERT_TRUE(capture) << "no Capture tab in the sidebar: " << screen(application);
    EXPECT_TRUE(m_driver.isShowing(*capture));
    expectControlsNamedAndFocusable(application);

    ASSERT_TRUE(press(application, localized("home.start_dictation"))) << screen(application);
    EXPECT_TRUE(waitFor([&] { return shows(application, localized("ptt.overlay_title")); })) << screen(application);
    EXPECT_TRUE(waitFor([&] { return shows(application, localized("ptt.status_recording")); })) << screen(application);
    EXPECT_FALSE(shows(application, localized("home.title")));
    expectControlsNamedAndFocusable(application);

    ASSERT_TRUE(press(application, localized("ptt.cancel"))) << screen(application);
    ASSERT_TRUE(waitFor([&] {
        const auto now = root(application);
        const auto close = now ? m_driver.findNamed(*now, QStringLiteral("push button"), localized("ptt.close"))
                               : std::nullopt;
        return close && m_driver.isShowing(*close) && m_driver.press(*close)
               && QTest::qWaitFor([&] { return shows(application, localized("home.title")); }, 2000);
    })) << screen(application);
    EXPECT_FALSE(shows(application, localized("ptt.overlay_title")));
    EXPECT_FALSE(application.errorOutput().contains(QStringLiteral("qrc:/"))) << application.errorOutput().toStdString();
}

// The window's menu reads as it shows, its ampersand included, and a build that does not
// update itself (as a test build does not) offers no update check, neither in the menu nor
// in the sidebar.
TEST_F(MainWindowTest, TheMenuSaysWhatItShowsAndOffersNoUpdateCheckWithoutUpdates)
{
    Application application(R"({"onboarding.hasCompletedPermissionSetup": true})");
    ASSERT_TRUE(application.start());
    ASSERT_TRUE(waitFor([&] { return shows(application, localized("home.title")); })) << screen(application);
    EXPECT_FALSE(shows(application, localized("updates.check"))) << screen(application);
    const auto window = root(application);
    ASSERT_TRUE(window);
    const auto menu = m_driver.findNamed(*window, QStringLiteral("menu bar"), localized("shell.title"));
    ASSERT_TRUE(menu && m_driver.press(*menu)) << screen(application);
    ASSERT_TRUE(waitFor([&] { return shows(application, localized("menu.quit")); })) << screen(application);
    EXPECT_TRUE(shows(application, localized("diagnostics.section"))) << screen(application);
    EXPECT_FALSE(shows(application, localized("updates.check"))) << screen(application);
}

// The test desktop has no tray: the application starts without a word about it, its
// window closed leaves it running, and a second launch shows the window again.
TEST_F(MainWindowTest, NoTrayIsNoErrorAndASecondLaunchShowsTheWindow)
{
    Application application(R"({"onboarding.hasCompletedPermissionSetup": true})");
    ASSERT_TRUE(application.start());
    ASSERT_TRUE(waitFor([&] { return windowShows(application); }));
    ASSERT_TRUE(waitFor([&] { return shows(application, localized("home.title")); })) << screen(application);

    for (unsigned long window : m_windows.viewableWindowsOfProcess(application.processId()))
        m_windows.requestClose(window);
    ASSERT_TRUE(waitFor([&] { return !windowShows(application); }));
    ASSERT_TRUE(application.launchAgain());
    EXPECT_TRUE(waitFor([&] { return windowShows(application); })) << "the second launch did not bring the window back";

    const QString errors = application.errorOutput();
    EXPECT_FALSE(errors.contains(QStringLiteral("tray"), Qt::CaseInsensitive)) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("qrc:/"))) << errors.toStdString();
}

} // namespace
