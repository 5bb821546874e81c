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

// The idle menu once the model is loaded and the key is listened for: who is running and
// the state, then opening the window or the settings, then quitting.
QStringList idleMenu()
{
    return {entryText(localized("ptt.menu_running"), false, false),
            entryText(localized("ptt.menu_fn_ready"), false, false),
            QStringLiteral("-"),
            localized("ptt.open_quillvane"),
            localized("ptt.menu_settings"),
            QStringLiteral("-"),
            localized("ptt.menu_quit")};
}

// trayer, an XEmbed tray host: a panel at the top right that takes in the icons of
// applications asking the screen's tray selection's owner to dock them.
class Trayer {
public:
    Trayer()
    {
        m_process.start(QStringLiteral("trayer"),
                        {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                         QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                         QStringLiteral("--height"), QStringLiteral("24")});
    }
    ~Trayer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 processId() const { return m_process.processId(); }

private:
    QProcess m_process;
};

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
            GTEST_SKIP() << "needs the desktop services of tools/with-test-services.sh";
        ASSERT_TRUE(m_driver.isConnected());
        ASSERT_TRUE(m_windows.isConnected());
        ASSERT_TRUE(m_tray.isConnected());
    }

    std::optional<Element> root() const { return m_driver.application(m_application.processId()); }
    QStringList shownNames() const
    {
        const auto window = root();
        return window ? m_driver.shownNames(*window) : QStringList();
    }
    std::string screen() const { return shownNames().join(QStringLiteral(" | ")).toStdString(); }
    bool windowShows() const { return !m_tray.topLevelWindowsOf(m_application.processId()).empty(); }

    // Starts the application and waits for its window to say the model is loaded and the
    // key listened for, so the tray's state has settled on ready.
    void startUntilReady()
    {
        ASSERT_TRUE(m_application.start());
        ASSERT_TRUE(waitFor([&] {
            const QStringList names = shownNames();
            return names.contains(localized("transcription.loaded")) && names.contains(localized("ptt.input_listening"));
        })) << screen();
    }
    // The window goes as the window manager's close button sends it; the application
    // stays, reachable from the tray.
    void closeTheWindow()
    {
        for (unsigned long window : m_tray.topLevelWindowsOf(m_application.processId()))
            m_windows.requestClose(window);
        ASSERT_TRUE(waitFor([&] { return !windowShows(); }));
    }
    void expectTheWindowBack()
    {
        EXPECT_TRUE(waitFor([&] { return windowShows(); })) << "the tray's item did not bring the window back";
        EXPECT_TRUE(waitFor([&] { return shownNames().contains(localized("home.title")); })) << screen();
    }

    AccessibilityDriver m_driver;
    X11Windows m_windows;
    X11Tray m_tray;
    QuillvaneProcess m_application{kSettings, true};
};

// In an X11 panel: the icon is docked inside trayer's window; a right click on it opens
// the menu, which a screen reader learns of as it shows and reads item by item; pressing
// Open Quillvane over the accessibility bus brings back the window that was closed.
TEST_F(TrayTest, XEmbedPanelDocksTheIconAndAScreenReaderUsesItsMenu)
{
    Trayer trayer;
    ASSERT_TRUE(waitFor([&] { return m_tray.hasHost(); })) << "trayer did not take the tray selection";
    AccessibilityEvents shown({QStringLiteral("object:state-changed:showing")});
    ASSERT_TRUE(shown.isListening());
    ASSERT_NO_FATAL_FAILURE(startUntilReady());

    std::vector<unsigned long> icons;
    ASSERT_TRUE(waitFor([&] {
        icons = m_tray.windowsDockedIn(trayer.processId(), m_application.processId());
        return !icons.empty();
    })) << "the icon was never docked in trayer's panel";
    ASSERT_NO_FATAL_FAILURE(closeTheWindow());

    const auto icon = m_tray.screenPosition(icons.front());
    ASSERT_TRUE(icon);
    shown.clear();
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(icon->first + 4),
                                 QString::number(icon->second + 4), QStringLiteral("click"), QStringLiteral("3")}),
              0);

    const auto application = root();
    ASSERT_TRUE(application);
    std::optional<Element> menu;
    ASSERT_TRUE(waitFor([&] {
        for (const AccessibilityEvents::Event& event : shown.events()) {
            const Element source{event.busName, event.path};
            if (event.busName == application->busName && event.detail1 == 1
                && m_driver.roleName(source).endsWith(QLatin1String("menu"))) {
                menu = source;
                return true;
            }
        }
        return false;
    })) << "no menu of the application showed after the right click";
    EXPECT_EQ(m_driver.name(*menu), localized("ptt.menu_quillvane"));

    QStringList entries;
    std::optional<Element> open;
    for (const Element& item : m_driver.children(*menu)) {
        const QString name = m_driver.name(item);
        entries << entryText(name, m_driver.isEnabled(item), m_driver.roleName(item) == QLatin1String("separator"));
        if (name == localized("ptt.open_quillvane"))
            open = item;
    }
    EXPECT_EQ(entries, idleMenu());

    ASSERT_TRUE(open);
    ASSERT_TRUE(m_driver.press(*open));
    expectTheWindowBack();
}

// In a panel on the session bus: the application registers its item with the watcher
// from its own process, exports the menu the panel draws, and the panel's clicks reach
// it: the tooltip says the state, Open Quillvane brings the closed window back, Quit ends the application cleanly.
TEST_F(TrayTest, SessionBusPanelShowsTheMenuAndItsClicksReachTheApplication)
{
    StatusNotifierHost host;
    ASSERT_TRUE(host.isRunning()) << "the watcher's name could not be taken on the session bus";
    ASSERT_NO_FATAL_FAILURE(startUntilReady());
    ASSERT_TRUE(waitFor([&] { return !host.items().empty(); })) << "the application never registered an item";
    const StatusNotifierHost::Item item = host.items().constFirst();
    EXPECT_EQ(item.processId, m_application.processId());
    EXPECT_TRUE(waitFor([&] { return host.toolTipTitle(item) == localized("ptt.menu_fn_ready"); }))
        << host.toolTipTitle(item).toStdString();

    QStringList entries;
    std::optional<int> open;
    std::optional<int> quit;
    ASSERT_TRUE(waitFor([&] {
        const auto menu = host.menu(item);
        if (!menu)
            return false;
        entries.clear();
        for (const StatusNotifierHost::MenuEntry& entry : *menu) {
            entries << entryText(entry.label, entry.isEnabled, entry.isSeparator);
            if (entry.label == localized("ptt.open_quillvane"))
                open = entry.id;
            if (entry.label == localized("ptt.menu_quit"))
                quit = entry.id;
        }
        return entries == idleMenu();
    })) << "the exported menu reads: " << entries.join(QStringLiteral(" | ")).toStdString();

    ASSERT_NO_FATAL_FAILURE(closeTheWindow());
    ASSERT_TRUE(open && host.click(item, *open));
    expectTheWindowBack();

    ASSERT_TRUE(quit && host.click(item, *quit));
    ASSERT_TRUE(m_application.process().waitForFinished(kPatience)) << "Quit did not end the application";
    EXPECT_EQ(m_application.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_application.process().exitCode(), 0) << m_application.errorOutput().toStdString();
}

} // namespace
