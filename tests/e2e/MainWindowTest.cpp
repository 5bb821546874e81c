// The main window of the built application as a keyboard user and a screen reader meet
// it: the first-run screen with the accessibility bus switched off, the home screen and
// the way into push-to-talk and back, every control named and reachable, disabled ones
// read as disabled, a start with no tray on the desktop, the window made narrow, the
// privacy window, the notice that closing the window leaves Quillvane running, and the
// colours following the desktop's light, dark and high-contrast preference.
#include "core/Localization.h"
#include "tests/e2e/AccessibilityEvents.h"
#include "tests/e2e/X11Windows.h"
#include "tests/platform/linux/portal/DesktopPortalProcess.h"
#include "tests/support/AccessibilityDriver.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/RunTool.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

using namespace quillvane;
using namespace quillvane::testing;
using Element = AccessibilityDriver::Element;
using quillvane::testing::DesktopPortalProcess;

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
    // For every launch from now on, such as the display's scale.
    void setEnvironment(const QString& name, const QString& value) { m_environment.insert(name, value); }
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
    // A file of the profile's config folder ($XDG_CONFIG_HOME).
    QString configFile(const QString& relative) const { return m_home.filePath(QStringLiteral("config/") + relative); }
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
        environment.insert(m_environment);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUILLVANE_BINARY), {});
        return process.waitForStarted();
    }

    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
    bool m_isPrepared = false;
    QProcess m_primary;
    QProcess m_second;
    QString m_errors;
};

// The whole screen as a person sees it, kept beside the test's output for review.
void screenshot(const QString& name)
{
    const QString folder = QStringLiteral(QUILLVANE_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    runTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), folder + '/' + name + ".png"});
}

// The colour most of the window's pixels have: its ground.
QColor groundOf(unsigned long window)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("window.png"));
    if (!runTool(QStringLiteral("import"), {QStringLiteral("-window"), QString::number(window), file}))
        return {};
    const QImage image(file);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    }
    QRgb most = 0;
    for (auto count = counts.cbegin(); count != counts.cend(); ++count) {
        if (count.value() > counts.value(most))
            most = count.key();
    }
    return QColor::fromRgb(most);
}

// A notification server on the session bus, played by this process: it takes every
// message and keeps its summary and body.
class NotificationServer : public QDBusVirtualObject {
public:
    NotificationServer()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        m_isServing = bus.registerVirtualObject(kPath, this)
                      && bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~NotificationServer() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus.unregisterObject(kPath);
    }

    bool isServing() const { return m_isServing; }
    QStringList messages() const { return m_messages; }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QStringLiteral("Notify"))
            return false;
        const QVariantList arguments = message.arguments();
        m_messages.append(arguments.value(3).toString() + QStringLiteral(": ") + arguments.value(4).toString());
        connection.send(message.createReply(QVariant::fromValue(uint(m_messages.size()))));
        return true;
    }

private:
    const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
    bool m_isServing = false;
    QStringList m_messages;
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
    // The showing element of that name that is not a label, such as a control.
    std::optional<Element> control(const Application& application, const QString& name) const
    {
        const auto window = root(application);
        if (!window)
            return std::nullopt;
        return m_driver.find(*window, [&](const Element& element) {
            return m_driver.name(element) == name && m_driver.isShowing(element)
                   && m_driver.roleName(element) != QStringLiteral("label");
        });
    }
    bool pressControl(const Application& application, const QString& name) const
    {
        const auto found = control(application, name);
        return found && m_driver.press(*found);
    }
    // The main window, by its title, among the process's windows.
    std::optional<unsigned long> mainWindow(const Application& application) const
    {
        for (unsigned long window : m_windows.viewableWindowsTitled(localized("shell.title"))) {
            const auto shown = m_windows.viewableWindowsOfProcess(application.processId());
            if (std::find(shown.begin(), shown.end(), window) != shown.end())
                return window;
        }
        return std::nullopt;
    }
    // Opens the privacy window from the window's menu and returns it once it shows.
    std::optional<unsigned long> openPrivacyWindow(const Application& application) const
    {
        const auto window = root(application);
        const auto menuBar = window ? m_driver.find(*window, [&](const Element& candidate) {
            return m_driver.roleName(candidate) == QStringLiteral("menu bar");
        }) : std::nullopt;
        const auto menus = menuBar ? m_driver.children(*menuBar) : QList<Element>();
        if (menus.isEmpty() || !m_driver.press(menus.first()))
            return std::nullopt;
        std::optional<Element> item;
        if (!waitFor([&] {
                return (item = m_driver.findNamed(*window, QStringLiteral("menu item"), localized("diagnostics.section")))
                       && m_driver.press(*item);
            }))
            return std::nullopt;
        std::vector<unsigned long> shown;
        waitFor([&] { return !(shown = m_windows.viewableWindowsTitled(localized("diagnostics.title"))).empty(); });
        return shown.empty() ? std::nullopt : std::optional(shown.front());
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

// Controls the screens disable read as disabled over the bus, as a screen reader tells
// its user, and as usable again when they are: Start Dictation on the home screen before
// there is a model, and the sidebar's destinations while a long recording runs, which
// a press then leaves where it is; a screen reader hears each of them turn.
TEST_F(MainWindowTest, DisabledControlsReadAsDisabled)
{
    const auto usable = [&](const std::optional<Element>& element) {
        return element && m_driver.isEnabled(*element) && m_driver.isSensitive(*element);
    };
    const auto disabled = [&](const std::optional<Element>& element) {
        return element && !m_driver.isEnabled(*element) && !m_driver.isSensitive(*element);
    };
    const QString destinations[] = {localized("shell.capture"), localized("shell.history"), localized("shell.settings")};
    {
        Application withoutModel(R"({"onboarding.hasCompletedPermissionSetup": true})");
        ASSERT_TRUE(withoutModel.start());
        ASSERT_TRUE(waitFor([&] { return shows(withoutModel, localized("home.title")); })) << screen(withoutModel);
        // Below the fold of the window, where Qt reports it as not showing.
        const auto window = root(withoutModel);
        ASSERT_TRUE(window);
        EXPECT_TRUE(disabled(m_driver.findNamed(*window, QStringLiteral("push button"), localized("home.start_dictation"))))
            << "Start Dictation reads as usable without a model";
        EXPECT_TRUE(usable(control(withoutModel, localized("shell.history"))));
    }

    Application application(R"({"onboarding.hasCompletedPermissionSetup": true})", true);
    ASSERT_TRUE(application.start());
    ASSERT_TRUE(waitFor([&] { return shows(application, localized("transcription.loaded")); })) << screen(application);
    EXPECT_TRUE(usable(m_driver.findNamed(*root(application), QStringLiteral("push button"),
                                          localized("home.start_dictation"))));
    for (const QString& destination : destinations)
        EXPECT_TRUE(usable(control(application, destination))) << destination.toStdString();

    ASSERT_TRUE(pressControl(application, localized("home.new_recording"))) << screen(application);
    ASSERT_TRUE(waitFor([&] { return usable(control(application, localized("longform.continue"))); }))
        << screen(application);
    const auto history = control(application, localized("shell.history"));
    ASSERT_TRUE(history.has_value());
    AccessibilityEvents events({QStringLiteral("object:state-changed")});
    ASSERT_TRUE(events.isListening());
    ASSERT_TRUE(pressControl(application, localized("longform.continue")));
    ASSERT_TRUE(waitFor([&] { return shows(application, localized("longform.recording_title")); }))
        << screen(application);
    for (const QString& destination : destinations) {
        EXPECT_TRUE(waitFor([&] { return disabled(control(application, destination)); }))
            << destination.toStdString() << " reads as usable while the recording runs";
    }
    EXPECT_TRUE(waitFor([&] {
        return std::any_of(events.events().begin(), events.events().end(), [&](const AccessibilityEvents::Event& event) {
            return event.type == QStringLiteral("object:state-changed:sensitive") && event.detail1 == 0
                   && event.path == history->path;
        });
    })) << "no screen reader heard History turn insensitive";
    // The press is handled before its call returns, and a destination followed would
    // load its screen at once.
    ASSERT_TRUE(pressControl(application, localized("shell.history")));
    EXPECT_TRUE(shows(application, localized("longform.recording_title"))) << "a disabled destination was followed";
}

// The window may be made as small as 800 × 600, and its screens fit it: nothing that
// shows reaches past its right edge on home, history and settings, and the home
// screen's two cards stack, side by side again once the window is wide.
TEST_F(MainWindowTest, TheWindowNarrowsTo800By600AndItsScreensFit)
{
    Application application(R"({"onboarding.hasCompletedPermissionSetup": true})", true);
    ASSERT_TRUE(application.start());
    ASSERT_TRUE(waitFor([&] { return shows(application, localized("transcription.loaded")); })) << screen(application);
    std::optional<unsigned long> window;
    ASSERT_TRUE(waitFor([&] { return (window = mainWindow(application)).has_value(); }));
    const auto least = m_windows.minimumSize(*window);
    ASSERT_TRUE(least.has_value());
    EXPECT_LE(least->width(), 800);
    EXPECT_LE(least->height(), 600);
    // Perhaps below the window's fold, where Qt reports it as not showing.
    const auto placeOf = [&](const char* key) {
        const auto found = m_driver.findNamed(*root(application), QStringLiteral("push button"), localized(key));
        return found ? m_driver.extents(*found) : std::nullopt;
    };
    const auto cardsSideBySide = [&] {
        const auto dictation = placeOf("home.start_dictation");
        const auto recording = placeOf("home.new_recording");
        return dictation && recording && std::abs(dictation->x() - recording->x()) > 100;
    };
    EXPECT_TRUE(cardsSideBySide()) << "the cards are stacked in a wide window";

    ASSERT_TRUE(runTool(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QString::number(*window),
                                                     QStringLiteral("800"), QStringLiteral("600")}));
    ASSERT_TRUE(waitFor([&] { return m_windows.rootGeometry(*window).size() == QSize(800, 600); }));
    EXPECT_TRUE(waitFor([&] { return !cardsSideBySide(); })) << "the cards stay side by side at 800 pixels";
    screenshot(QStringLiteral("narrow-home"));

    const struct {
        const char* destination;
        const char* title;
    } screens[] = {{"shell.history", "history.title"}, {"shell.settings", "settings.title"},
                   {"shell.capture", "home.title"}};
    for (const auto& each : screens) {
        SCOPED_TRACE(each.destination);
        ASSERT_TRUE(pressControl(application, localized(each.destination)));
        ASSERT_TRUE(waitFor([&] { return shows(application, localized(each.title)); })) << screen(application);
        screenshot(QStringLiteral("narrow-%1").arg(QString::fromLatin1(each.destination).section('.', 1)));
        const QRect frame = m_windows.rootGeometry(*window);
        (void)m_driver.find(*root(application), [&](const Element& element) {
            const auto placed = m_driver.extents(element);
            if (m_driver.isShowing(element) && placed && !placed->isEmpty() && !m_driver.name(element).isEmpty()) {
                EXPECT_LE(placed->right(), frame.right() + 1)
                    << m_driver.roleName(element).toStdString() << " '" << m_driver.name(element).toStdString()
                    << "' reaches past the window's edge";
            }
            return false;
        });
    }

    // Wide again, the home screen made while the window was narrow puts its cards side
    // by side.
    ASSERT_TRUE(runTool(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QString::number(*window),
                                                     QStringLiteral("1120"), QStringLiteral("712")}));
    EXPECT_TRUE(waitFor(cardsSideBySide)) << "the cards stay stacked in a wide window";
}

// The privacy window belongs to the main window: a dialog of it for the window manager,
// opened over its middle and inside the screen, closed by Escape or Ctrl+W. Its switches
// that this build cannot offer say why, to a screen reader too.
TEST_F(MainWindowTest, ThePrivacyWindowBelongsToTheMainWindowAndClosesFromTheKeyboard)
{
    Application application(R"({"onboarding.hasCompletedPermissionSetup": true})");
    ASSERT_TRUE(application.start());
    ASSERT_TRUE(waitFor([&] { return shows(application, localized("home.title")); })) << screen(application);
    std::optional<unsigned long> owner;
    ASSERT_TRUE(waitFor([&] { return (owner = mainWindow(application)).has_value(); }));

    for (const char* key : {"Escape", "ctrl+w"}) {
        SCOPED_TRACE(key);
        const auto privacy = openPrivacyWindow(application);
        ASSERT_TRUE(privacy.has_value()) << "the privacy window did not open";
        EXPECT_EQ(m_windows.transientFor(*privacy), owner);
        const QRect placed = m_windows.rootGeometry(*privacy);
        const QRect ownerFrame = m_windows.rootGeometry(*owner);
        EXPECT_TRUE(QRect(QPoint(0, 0), m_windows.rootSize()).contains(placed)) << "partly off the screen";
        EXPECT_LE(std::abs(placed.center().x() - ownerFrame.center().x()), 2);
        EXPECT_LE(std::abs(placed.center().y() - ownerFrame.center().y()), 2);

        const auto usage = control(application, localized("diagnostics.usage_title"));
        ASSERT_TRUE(usage.has_value()) << screen(application);
        EXPECT_FALSE(m_driver.isEnabled(*usage));
        EXPECT_TRUE(m_driver.description(*usage).contains(localized("diagnostics.usage_unavailable_reason")))
            << m_driver.description(*usage).toStdString();
        screenshot(QStringLiteral("privacy-window"));

        ASSERT_TRUE(focusWindow(*privacy));
        ASSERT_TRUE(pressKey(key));
        EXPECT_TRUE(waitFor([&] { return m_windows.viewableWindowsTitled(localized("diagnostics.title")).empty(); }))
            << key << " did not close it";
    }
}

// Closing the window while Quillvane goes on says so once. Without a notification
// server, by a line in the window when it opens next, which goes when dismissed and
// never comes back; with one, by a notification, once.
TEST_F(MainWindowTest, ClosingTheWindowSaysOnceThatQuillvaneKeepsRunning)
{
    const QString detail = localized("shell.keeps_running_detail");
    const auto closeAndReopen = [&](Application& application) {
        for (unsigned long window : m_windows.viewableWindowsOfProcess(application.processId()))
            m_windows.requestClose(window);
        return waitFor([&] { return !windowShows(application); }) && application.launchAgain()
               && waitFor([&] { return shows(application, localized("home.title")); });
    };
    {
        Application application(R"({"onboarding.hasCompletedPermissionSetup": true})");
        ASSERT_TRUE(application.start());
        ASSERT_TRUE(waitFor([&] { return shows(application, localized("home.title")); })) << screen(application);
        EXPECT_FALSE(shows(application, detail));
        ASSERT_TRUE(closeAndReopen(application));
        ASSERT_TRUE(waitFor([&] { return shows(application, detail); })) << screen(application);
        screenshot(QStringLiteral("keeps-running-line"));
        ASSERT_TRUE(pressControl(application, localized("shell.keeps_running_dismiss")));
        EXPECT_TRUE(waitFor([&] { return !shows(application, detail); }));
        ASSERT_TRUE(closeAndReopen(application));
        EXPECT_FALSE(shows(application, detail)) << "said a second time";
        ASSERT_TRUE(application.restart());
        ASSERT_TRUE(waitFor([&] { return shows(application, localized("home.title")); }));
        ASSERT_TRUE(closeAndReopen(application));
        EXPECT_FALSE(shows(application, detail)) << "said again after a restart";
    }

    NotificationServer server;
    ASSERT_TRUE(server.isServing());
    Application application(R"({"onboarding.hasCompletedPermissionSetup": true})");
    ASSERT_TRUE(application.start());
    ASSERT_TRUE(waitFor([&] { return shows(application, localized("home.title")); })) << screen(application);
    ASSERT_TRUE(closeAndReopen(application));
    ASSERT_TRUE(waitFor([&] { return !server.messages().isEmpty(); })) << "no notification came";
    EXPECT_EQ(server.messages(), QStringList{localized("shell.keeps_running_title") + QStringLiteral(": ") + detail});
    EXPECT_FALSE(shows(application, detail)) << "the window says it too";
    ASSERT_TRUE(closeAndReopen(application));
    EXPECT_EQ(server.messages().size(), 1) << "notified a second time";
}

// The colours follow the desktop's preference from the start and while Quillvane runs,
// at scale 1 and 2: dark, light, and high contrast, each the window's ground.
class AppearanceTest : public MainWindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(AppearanceTest, TheColoursFollowTheDesktopsPreferenceWhileRunning)
{
    DesktopPortalProcess portal({QStringLiteral("--settings")});
    ASSERT_TRUE(portal.isReady());
    portal.tell("scheme 1");
    Application application(R"({"onboarding.hasCompletedPermissionSetup": true})", true);
    application.setEnvironment(QStringLiteral("QT_SCALE_FACTOR"), QString::number(GetParam()));
    ASSERT_TRUE(application.start());
    ASSERT_TRUE(waitFor([&] { return shows(application, localized("transcription.loaded")); })) << screen(application);
    std::optional<unsigned long> window;
    ASSERT_TRUE(waitFor([&] { return (window = mainWindow(application)).has_value(); }));
    const auto takes = [&](const char* command, QColor ground, const QString& name) {
        if (command)
            portal.tell(command);
        QColor seen;
        const bool took = waitFor([&] { return (seen = groundOf(*window)) == ground; });
        screenshot(QStringLiteral("appearance-%1-scale%2").arg(name).arg(GetParam()));
        return took ? ::testing::AssertionSuccess()
                    : ::testing::AssertionFailure() << name.toStdString() << ": the ground is " << seen.name().toStdString()
                                                    << " instead of " << ground.name().toStdString();
    };
    EXPECT_TRUE(takes(nullptr, QColor(0x18, 0x1D, 0x1A), QStringLiteral("dark")));
    EXPECT_TRUE(takes("scheme 2", Qt::white, QStringLiteral("light")));
    EXPECT_TRUE(takes("scheme 1", QColor(0x18, 0x1D, 0x1A), QStringLiteral("dark-again")));
    EXPECT_TRUE(takes("contrast 1", Qt::black, QStringLiteral("high-contrast-dark")));
    EXPECT_TRUE(takes("scheme 0", Qt::white, QStringLiteral("high-contrast")));
    ASSERT_TRUE(pressControl(application, localized("shell.settings")));
    EXPECT_TRUE(takes(nullptr, Qt::white, QStringLiteral("high-contrast-settings")));
    portal.tell("scheme 1");
    EXPECT_TRUE(takes(nullptr, Qt::black, QStringLiteral("high-contrast-dark-settings")));
}

INSTANTIATE_TEST_SUITE_P(Scales, AppearanceTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "Scale" + std::to_string(info.param); });

// Settings' "Start Quillvane when I log in" writes the desktop's autostart entry, which
// starts the installed executable with the login argument, and removes it; an entry the
// user removed by hand reads off when the settings are shown again.
TEST_F(MainWindowTest, TheLoginSwitchWritesAndRemovesTheAutostartEntry)
{
    Application application(R"({"onboarding.hasCompletedPermissionSetup": true})");
    ASSERT_TRUE(application.start());
    const QString entry = application.configFile(QStringLiteral("autostart/app.quillvane.Quillvane.desktop"));
    ASSERT_TRUE(waitFor([&] { return pressControl(application, localized("shell.settings")); })) << screen(application);
    // The switch is at the foot of the settings, scrolled out of view: found, not shown.
    const auto loginSwitch = [&] {
        const auto window = root(application);
        return window ? m_driver.findNamed(*window, QStringLiteral("check box"), localized("settings.login_start_title"))
                      : std::nullopt;
    };
    ASSERT_TRUE(waitFor([&] { return loginSwitch().has_value(); })) << screen(application);
    EXPECT_FALSE(m_driver.isChecked(*loginSwitch()));

    ASSERT_TRUE(m_driver.press(*loginSwitch()));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(entry); }));
    QFile written(entry);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains(QByteArray("\nExec=") + QUILLVANE_BINARY + " --autostart\n"));
    EXPECT_TRUE(waitFor([&] { return m_driver.isChecked(*loginSwitch()); }));
    ASSERT_TRUE(m_driver.press(*loginSwitch()));
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(entry); }));

    ASSERT_TRUE(m_driver.press(*loginSwitch()));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(entry); }));
    ASSERT_TRUE(QFile::remove(entry));
    ASSERT_TRUE(pressControl(application, localized("shell.history")));
    ASSERT_TRUE(waitFor([&] { return shows(application, localized("history.title")); })) << screen(application);
    ASSERT_TRUE(pressControl(application, localized("shell.settings")));
    ASSERT_TRUE(waitFor([&] { return loginSwitch().has_value(); })) << screen(application);
    EXPECT_FALSE(m_driver.isChecked(*loginSwitch()));
}

} // namespace
