// Insertion into the fields of real web pages in Firefox and Chromium as native Wayland
// clients of the test session's sway (tools/with-test-services.sh): an input, a textarea
// and a contenteditable, by the application's path and by each of the compositor's ways
// of typing alone, read back over the accessibility bus and by the page's own copy; and a
// field that refuses every change. Each browser is started once for the run.
#include "dictation/TextInserter.h"
#include "platform/linux/accessibility/AtSpiAccessibility.h"
#include "tests/platform/linux/accessibility/DictatedTexts.h"
#include "tests/platform/linux/wayland/TypingWays.h"
#include "tests/platform/linux/browsers/BrowserPage.h"
#include "tests/platform/linux/browsers/BrowserProcess.h"
#include "tests/support/AccessibilityDriver.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/WaylandTestSession.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

namespace quillvane {
namespace {

using testing::BrowserProcess;
using Browser = BrowserProcess::Browser;
using Kind = InsertionOutcome::Kind;
using testing::Way;
using testing::describe;
using testing::wayName;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
namespace session = testing::wayland;

const QStringList& fields = testing::BrowserPage::fields;
const QString& fieldStart = testing::BrowserPage::fieldStart;

// Firefox's contenteditable keeps a space at the edge of its text visible as a no-break
// space, and may leave it so once more text follows.
QString asTyped(const QString& field, QString value)
{
    return field == u"contenteditable"_s ? value.replace(QChar(QChar::Nbsp), u' ') : value;
}

std::map<Browser, std::unique_ptr<BrowserProcess>> sharedBrowsers;

// A keyboard of this process on the seat before any browser starts: a test before may
// have ended with its own keyboard, which leaves the seat without a keymap, and a
// Chromium started then crashes.
std::optional<VirtualKeyboardTyping> seatKeyboard;

class SharedBrowsersEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        qputenv("XDG_SESSION_TYPE", "wayland");
        qunsetenv("DISPLAY");
        if (session::unavailableReason().isEmpty()) {
            seatKeyboard.emplace(session::display());
            (void)awaitTask(seatKeyboard->type(QString()));
        }
    }
    void TearDown() override
    {
        sharedBrowsers.clear();
        seatKeyboard.reset();
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new SharedBrowsersEnvironment);

struct BrowserCase {
    Browser browser;
    Way way;
};

std::string caseName(const BrowserCase& c)
{
    return std::string(c.browser == Browser::firefox ? "Firefox" : "Chromium") + "By" + wayName(c.way);
}

class WaylandBrowsers : public ::testing::TestWithParam<BrowserCase> {
protected:
    void SetUp() override
    {
        if (const QString reason = session::unavailableReason(); !reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
    }

    BrowserProcess* browserInFront()
    {
        auto& process = sharedBrowsers[GetParam().browser];
        if (!process || !process->isRunning())
            process = std::make_unique<BrowserProcess>(GetParam().browser, true, QString(),
                                                       BrowserProcess::Display::wayland);
        if (!process->isReady() || !process->focusWindow())
            return nullptr;
        if (!page.find(*process))
            return nullptr;
        return process.get();
    }

    std::optional<FocusedTextTarget> focusAndCapture(BrowserProcess& browser, const QString& field)
    {
        return page.focusAndCapture(browser, field);
    }

    bool dropsCharactersBeyondSixteenBits() const
    {
        return GetParam().browser == Browser::chromium && GetParam().way == Way::virtualKeyboard;
    }

    static bool beyondSixteenBits(const QString& text)
    {
        return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); });
    }

    AtSpiAccessibility bus;
    testing::SessionWays ways{bus};
    TextInserter& inserter = ways.inserter;
    testing::BrowserPage page{bus, inserter};
};

TEST_P(WaylandBrowsers, EveryTextLandsInEachFieldAsThePageItselfSeesIt)
{
    BrowserProcess* browser = browserInFront();
    ASSERT_TRUE(browser) << "the browser did not show its page on the accessibility bus";
    for (const QString& field : fields) {
        for (const QString& text : testing::dictatedTexts) {
            SCOPED_TRACE(field.toStdString() + " /" + text.toStdString());
            const auto captured = focusAndCapture(*browser, field);
            ASSERT_TRUE(captured);
            if (dropsCharactersBeyondSixteenBits() && beyondSixteenBits(text)) {
                // Chromium drops such characters typed on a keyboard: the read-back tells,
                // and the text is not called inserted.
                TextInserter keyboardOnly{&bus, qint32(QCoreApplication::applicationPid()), {},
                                          SessionTyping{{&ways.keyboard}, u"sway"_s}};
                const InsertionOutcome outcome = awaitTask(keyboardOnly.insertText(text, *captured, std::nullopt));
                EXPECT_EQ(outcome.kind, Kind::failed) << describe(outcome);
                continue;
            }
            if (GetParam().way == Way::application) {
                const InsertionOutcome outcome = awaitTask(inserter.insertText(text, *captured, std::nullopt));
                EXPECT_EQ(outcome.kind, Kind::verified) << describe(outcome);
            } else {
                const auto typed = awaitTask(ways.alone(GetParam().way).type(text));
                ASSERT_TRUE(typed) << "refused: " << int(typed.error());
            }

            const QString expected = fieldStart + text;
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return asTyped(field, browser->pageCopy(field).value_or(QString())) == expected; }, 10000))
                << browser->pageCopy(field).value_or(u"(another field)"_s).toStdString();
            // The bus learns of the change a moment after the page's own script.
            QString readBack;
            QTest::qWaitFor([&] {
                const auto read = awaitTask(bus.readText(captured->element));
                readBack = read ? asTyped(field, read.value().text) : u"(unreadable)"_s;
                return readBack == expected;
            }, 10000);
            EXPECT_EQ(readBack, expected);
        }
    }
}

// Nothing any way sends stays in the field: it is left as it was and the text is not
// called inserted.
TEST_P(WaylandBrowsers, AFieldThatRefusesEveryChangeIsNeverCalledInserted)
{
    if (GetParam().way != Way::application)
        GTEST_SKIP() << "the application's path tries every way";
    BrowserProcess* browser = browserInFront();
    ASSERT_TRUE(browser) << "the browser did not show its page on the accessibility bus";
    const QString field = u"refusing"_s;
    const auto captured = focusAndCapture(*browser, field);
    ASSERT_TRUE(captured);

    const InsertionOutcome outcome = awaitTask(inserter.insertText(u" kept"_s, *captured, std::nullopt));

    EXPECT_EQ(outcome.kind, Kind::failed) << describe(outcome);
    const auto read = awaitTask(bus.readText(captured->element));
    ASSERT_TRUE(read);
    EXPECT_EQ(read.value().text, fieldStart);
    EXPECT_EQ(browser->pageCopy(field), fieldStart);
}

INSTANTIATE_TEST_SUITE_P(Each, WaylandBrowsers,
                         ::testing::Values(BrowserCase{Browser::firefox, Way::application},
                                           BrowserCase{Browser::firefox, Way::inputMethod},
                                           BrowserCase{Browser::firefox, Way::virtualKeyboard},
                                           BrowserCase{Browser::chromium, Way::application},
                                           BrowserCase{Browser::chromium, Way::inputMethod},
                                           BrowserCase{Browser::chromium, Way::virtualKeyboard}),
                         [](const auto& info) { return caseName(info.param); });

} // namespace
} // namespace quillvane
