// The tray icon of the built application in the two trays a Linux desktop has: an X11
// panel that docks icons by XEmbed (trayer), whose menu a screen reader reads and presses
// over the accessibility bus, and a panel on the session bus that the application
// exports its icon and menu to. In both the menu says what the dictation is doing, and
// its items reach the application with the window closed.
#include "core/Localization.h"
#include "tests/e2e/AccessibilityEvents.h"
#include "tests/e2e/QuillvaneProcess.h"
#include "tests/e2e/StatusNotifierHost.h"
#include "tests/e2e/X11Tray.h"
#include "tests/e2e/X11Windows.h"
#include "tests/support/AccessibilityDriver.h"
#include "tests/support/QStringPrinter.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace quillvane;
using namespace quillvane::testing;
using Element = AccessibilityDriver::Element;

namespace {

// Generous: the machine is shared, and the bus, the X server and the engine answer in
// their own time.
constexpr int kPatience = 60000;

// Past the first run, with the push-to-talk key on.
const QByteArray kSettings = R"({"ptt.fnInputEnabled": true, "onboarding.hasCompletedPermissionSetup": true})";

bool waitFor(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, kPatience);
}

// The menu as a user reads it: separators as "-", entries that cannot be picked in
// brackets.
QString entryText(const QString& label, bool isEnabled, bool isSeparator)
{
    if (isSeparator)
        return QStringLiteral("-");
    return isEnabled ? label : QLatin1Char('[') + label + QLatin1Char(']');
}

QString disabled(const char* key)
{
    return entryText(localized(key), false, false);
}

// Once the model is loaded and the key is listened for: who is running and the state,
// the settings, then showing the window or starting a recording in it, then quitting.
QStringList idleMenu()
{
    return {disabled("ptt.menu_running"), disabled("ptt.menu_fn_ready"), QStringLiteral("-"),
            localized("ptt.menu_settings"), QStringLiteral("-"), localized("ptt.menu_show_quillvane"),
            localized("ptt.menu_new_recording"), QStringLiteral("-"), localized("ptt.menu_quit")};
}

// While a dictation records, cancelling it, the window, and quitting.
QStringList recordingMenu()
{
    return {disabled("ptt.menu_running"), disabled("ptt.capsule_recording"), QStringLiteral("-"),
            localized("ptt.cancel"), QStringLiteral("-"), localized("ptt.menu_show_quillvane"), QStringLiteral("-"),
            localized("ptt.menu_quit")};
}

// A screen reader that hears the elements showing, running from the first case to the
// last as it does on a desktop: the bus tells each application starting what it listens
// for.
AccessibilityEvents& screenReader()
{
    static AccessibilityEvents reader({QStringLiteral("object:state-changed:showing")});
    return reader;
}

// A desktop's tray as the test meets it: it must run before the application starts,
// then finds the application's icon, opens its menu, reads it and picks an entry.
class TrayPanel {
public:
    virtual ~TrayPanel() = default;
    virtual bool isRunning() const = 0;
    virtual bool showsIconOf(const QuillvaneProcess& application) = 0;
    virtual bool openMenu() = 0;
    virtual QStringList menu() const = 0;
    virtual bool pick(const QString& label) const = 0;
};

// trayer, an XEmbed tray host: a panel at the top right that takes in the icons of
// applications asking the screen's tray selection's owner to dock them. The user opens
// the menu with a right click on the icon; a screen reader learns of it as it shows, and
// reads and presses its items over the accessibility bus.
class XEmbedPanel : public TrayPanel {
public:
    XEmbedPanel(const AccessibilityDriver& driver, const X11Tray& tray)
        : m_driver(driver)
        , m_tray(tray)
        , m_shown(screenReader())
    {
        m_process.start(QStringLiteral("trayer"),
                        {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                         QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                         QStringLiteral("--height"), QStringLiteral("24")});
        (void)m_process.waitForStarted();
    }
    ~XEmbedPanel() override
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }

    bool isRunning() const override
    {
        return m_process.state() == QProcess::Running && m_shown.isListening()
               && waitFor([&] { return m_tray.hasHost(); });
    }
    // Docked: its window is inside trayer's. Started without a window, the application
    // may dock before it is on the accessibility bus, where its menu is read.
    bool showsIconOf(const QuillvaneProcess& application) override
    {
        std::vector<unsigned long> icons;
        const bool docked = waitFor([&] {
            icons = m_tray.windowsDockedIn(m_process.processId(), application.processId());
            m_application = m_driver.application(application.processId());
            return !icons.empty() && m_application;
        });
        m_icon = docked ? std::optional(icons.front()) : std::nullopt;
        return docked;
    }
    bool openMenu() override
    {
        const auto icon = m_icon ? m_tray.screenPosition(*m_icon) : std::nullopt;
        if (!icon)
            return false;
        // The test's X server has no window manager to keep the panel above the window.
        m_tray.raiseTopLevelOf(*m_icon);
        m_shown.clear();
        // A click that comes as the window closes (the case's own last step) is sometimes
        // lost between the panel and the icon; a person clicks again, and so does this.
        return waitFor([&] { return rightClick(*icon) && QTest::qWaitFor([&] { return menuShown(); }, 5000); });
    }
    // Without --sync: it waits for the pointer to move, and an earlier case may have
    // left it there. The server takes the click after the move all the same.
    static bool rightClick(std::pair<int, int> icon)
    {
        return QProcess::execute(QStringLiteral("xdotool"),
                                 {QStringLiteral("mousemove"), QString::number(icon.first + 4),
                                  QString::number(icon.second + 4), QStringLiteral("click"), QStringLiteral("3")})
            == 0;
    }
    bool menuShown()
    {
        for (const AccessibilityEvents::Event& event : m_shown.events()) {
            const Element source{event.busName, event.path};
            if (event.busName == m_application->busName && event.detail1 == 1
                && m_driver.roleName(source).endsWith(QLatin1String("menu"))
                && m_driver.name(source) == localized("ptt.menu_quillvane")) {
                m_menu = source;
                return true;
            }
        }
        return false;
    }
    QStringList menu() const override
    {
        QStringList entries;
        for (const Element& item : m_menu ? m_driver.children(*m_menu) : QList<Element>())
            entries << entryText(m_driver.name(item), m_driver.isEnabled(item),
                                 m_driver.roleName(item) == QLatin1String("separator"));
        return entries;
    }
    bool pick(const QString& label) const override
    {
        const auto item = m_menu ? m_driver.findNamed(*m_menu, QStringLiteral("menu item"), label) : std::nullopt;
        return item && m_driver.press(*item);
    }

private:
    const AccessibilityDriver& m_driver;
    const X11Tray& m_tray;
    AccessibilityEvents& m_shown;
    QProcess m_process;
    std::optional<unsigned long> m_icon;
    std::optional<Element> m_application;
    std::optional<Element> m_menu;
};

// A panel on the session bus: the application registers its item with the watcher from
// its own process and exports the menu, which the panel reads and clicks.
class SessionBusPanel : public TrayPanel {
public:
    bool isRunning() const override { return m_host.isRunning(); }
    bool showsIconOf(const QuillvaneProcess& application) override
    {
        if (!waitFor([&] { return !m_host.items().empty(); }))
            return false;
        m_item = m_host.items().constFirst();
        // The panel shows the state on hovering the icon, as the menu's title does.
        EXPECT_TRUE(waitFor([&] { return m_host.toolTipTitle(*m_item) == localized("ptt.menu_fn_ready"); }))
            << m_host.toolTipTitle(*m_item).toStdString();
        return m_item->processId == application.processId();
    }
    bool openMenu() override { return m_item && m_host.menu(*m_item).has_value(); }
    QStringList menu() const override
    {
        QStringList entries;
        for (const StatusNotifierHost::MenuEntry& entry : entriesNow())
            entries << entryText(entry.label, entry.isEnabled, entry.isSeparator);
        return entries;
    }
    bool pick(const QString& label) const override
    {
        for (const StatusNotifierHost::MenuEntry& entry : entriesNow()) {
            if (entry.label == label)
                return m_host.click(*m_item, entry.id);
        }
        return false;
    }

private:
    QList<StatusNotifierHost::MenuEntry> entriesNow() const
    {
        return m_item ? m_host.menu(*m_item).value_or(QList<StatusNotifierHost::MenuEntry>())
                      : QList<StatusNotifierHost::MenuEntry>();
    }

    StatusNotifierHost m_host;
    std::optional<StatusNotifierHost::Item> m_item;
};

enum class Panel { xembed, sessionBus };

void PrintTo(Panel panel, std::ostream* out)
{
    *out << (panel == Panel::xembed ? "an XEmbed panel" : "a panel on the session bus");
}

class TrayTest : public ::testing::TestWithParam<Panel> {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
            GTEST_SKIP() << "needs the desktop services of tools/with-test-services.sh";
        ASSERT_TRUE(m_driver.isConnected());
        ASSERT_TRUE(m_windows.isConnected());
        ASSERT_TRUE(m_tray.isConnected());
        // With a screen reader listening the application reports its items showing and
        // hiding, through to its exit.
        ASSERT_TRUE(screenReader().isListening());
        if (GetParam() == Panel::xembed)
            m_panel = std::make_unique<XEmbedPanel>(m_driver, m_tray);
        else
            m_panel = std::make_unique<SessionBusPanel>();
        ASSERT_TRUE(m_panel->isRunning());

        // The tray's state settles on ready once the window says the model is loaded and
        // the key listened for.
        ASSERT_TRUE(m_application.start());
        ASSERT_TRUE(waitFor([&] {
            const QStringList names = shownNames();
            return names.contains(localized("transcription.loaded")) && names.contains(localized("ptt.input_listening"));
        })) << screen();
        ASSERT_TRUE(m_panel->showsIconOf(m_application)) << "the application's icon never reached the panel";
    }

    std::optional<Element> root() const { return m_driver.application(m_application.processId()); }
    QStringList shownNames() const
    {
        const auto window = root();
        return window ? m_driver.shownNames(*window) : QStringList();
    }
    std::string screen() const { return shownNames().join(QStringLiteral(" | ")).toStdString(); }
    bool windowShows() const { return !m_tray.topLevelWindowsOf(m_application.processId()).empty(); }
    bool press(const char* key) const
    {
        const auto window = root();
        const auto button = window ? m_driver.findNamed(*window, QStringLiteral("push button"), localized(key))
                                   : std::nullopt;
        return button && m_driver.press(*button);
    }
    // Waits until the menu reads so, for failure messages what it read last.
    ::testing::AssertionResult menuReads(const QStringList& expected) const
    {
        QStringList entries;
        if (waitFor([&] { return (entries = m_panel->menu()) == expected; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the menu reads " << entries.join(QStringLiteral(" | ")).toStdString()
                                             << "\n instead of " << expected.join(QStringLiteral(" | ")).toStdString();
    }

    AccessibilityDriver m_driver;
    X11Windows m_windows;
    X11Tray m_tray;
    std::unique_ptr<TrayPanel> m_panel;
    QuillvaneProcess m_application{kSettings, true};
};

// The window closed as the window manager's close button does, the application stays
// in the tray, and its menu's Show Quillvane brings the window back; closed again, New
// Recording opens it on a new long recording, ready to choose what to record.
TEST_P(TrayTest, TheMenuSaysReadyAndOpensTheClosedWindow)
{
    const auto closeWindow = [&] {
        for (unsigned long window : m_tray.topLevelWindowsOf(m_application.processId()))
            m_windows.requestClose(window);
        return waitFor([&] { return !windowShows(); });
    };
    ASSERT_TRUE(closeWindow());
    ASSERT_TRUE(m_panel->openMenu()) << "the menu did not open";
    ASSERT_TRUE(menuReads(idleMenu()));
    ASSERT_TRUE(m_panel->pick(localized("ptt.menu_show_quillvane")));
    EXPECT_TRUE(waitFor([&] { return windowShows(); })) << "the tray's item did not bring the window back";
    EXPECT_TRUE(waitFor([&] { return shownNames().contains(localized("home.title")); })) << screen();

    ASSERT_TRUE(closeWindow());
    ASSERT_TRUE(m_panel->openMenu()) << "the menu did not open again";
    ASSERT_TRUE(m_panel->pick(localized("ptt.menu_new_recording")));
    EXPECT_TRUE(waitFor([&] { return windowShows(); })) << "New Recording did not bring the window back";
    EXPECT_TRUE(waitFor([&] { return shownNames().contains(localized("longform.source_question")); })) << screen();
}

// A menu held open follows the dictation: started from the window it offers to cancel,
// and its Cancel ends the recording, after which it reads as before.
TEST_P(TrayTest, AnOpenMenuFollowsTheDictationAndCancelsIt)
{
    ASSERT_TRUE(m_panel->openMenu()) << "the menu did not open";
    ASSERT_TRUE(menuReads(idleMenu()));
    ASSERT_TRUE(press("home.start_dictation")) << screen();
    ASSERT_TRUE(menuReads(recordingMenu()));

    ASSERT_TRUE(m_panel->pick(localized("ptt.cancel")));
    EXPECT_TRUE(waitFor([&] { return !shownNames().contains(localized("ptt.status_recording")); })) << screen();
    EXPECT_TRUE(menuReads(idleMenu()));
}

// Quit ends the application cleanly, though its window is open.
TEST_P(TrayTest, QuitEndsTheApplication)
{
    ASSERT_TRUE(m_panel->openMenu()) << "the menu did not open";
    ASSERT_TRUE(m_panel->pick(localized("ptt.menu_quit")));
    ASSERT_TRUE(m_application.process().waitForFinished(kPatience)) << "Quit did not end the application";
    EXPECT_EQ(m_application.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_application.process().exitCode(), 0) << m_application.errorOutput().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Panels, TrayTest, ::testing::Values(Panel::xembed, Panel::sessionBus),
                         [](const ::testing::TestParamInfo<Panel>& info) {
                             return info.param == Panel::xembed ? "XEmbedPanel" : "SessionBusPanel";
                         });

// Started at login (the autostart entry's argument), the application goes to the tray
// without a window, the model loading meanwhile; the tray's Show Quillvane opens the
// window ready to dictate. Where no tray takes the icon, the window shows instead.
TEST(LoginStartTest, StartedAtLoginItWaitsInTheTrayOrShowsWhereThereIsNone)
{
    if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
        GTEST_SKIP() << "needs the desktop services of tools/with-test-services.sh";
    const AccessibilityDriver driver;
    const X11Tray tray;
    ASSERT_TRUE(driver.isConnected() && tray.isConnected());
    const QStringList atLogin{QStringLiteral("--autostart")};
    {
        QuillvaneProcess withoutTray(kSettings, true);
        ASSERT_TRUE(withoutTray.start(atLogin));
        EXPECT_TRUE(waitFor([&] { return !tray.topLevelWindowsOf(withoutTray.processId()).empty(); }))
            << "with no tray the window did not show";
    }
    XEmbedPanel panel(driver, tray);
    ASSERT_TRUE(panel.isRunning());
    QuillvaneProcess application(kSettings, true);
    ASSERT_TRUE(application.start(atLogin));
    ASSERT_TRUE(panel.showsIconOf(application)) << "the icon never reached the panel";
    EXPECT_TRUE(tray.topLevelWindowsOf(application.processId()).empty()) << "the window showed at login";
    ASSERT_TRUE(panel.openMenu());
    ASSERT_TRUE(panel.pick(localized("ptt.menu_show_quillvane")));
    EXPECT_TRUE(waitFor([&] {
        const auto window = driver.application(application.processId());
        const QStringList names = window ? driver.shownNames(*window) : QStringList();
        return names.contains(localized("transcription.loaded")) && names.contains(localized("ptt.input_listening"));
    })) << "the window did not open ready to dictate";
}

} // namespace
