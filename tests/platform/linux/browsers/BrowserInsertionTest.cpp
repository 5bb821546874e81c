// Insertion into the fields of real web pages: an input, a textarea and a contenteditable
// in Firefox and in Chromium, through the session's accessibility bus
// (tools/with-test-services.sh starts it). Each browser is started once for the run.
#include "dictation/TextInserter.h"
#include "platform/linux/accessibility/AtSpiAccessibility.h"
#include "tests/platform/linux/accessibility/DictatedTexts.h"
#include "tests/platform/linux/browsers/BrowserPage.h"
#include "tests/platform/linux/browsers/BrowserProcess.h"
#include "tests/support/AccessibilityDriver.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/QtPrinters.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>

namespace quillvane {

void PrintTo(const InsertionOutcome& outcome, std::ostream* out)
{
    *out << (outcome.kind == InsertionOutcome::Kind::verified          ? "verified"
             : outcome.kind == InsertionOutcome::Kind::typedUnverified ? "typed, unverified"
                                                                       : "failed ")
         << (outcome.kind == InsertionOutcome::Kind::failed ? insertionFailureStatus(outcome).toStdString() : "");
}

namespace {

using testing::AccessibilityDriver;
using testing::BrowserProcess;
using testing::dictatedTexts;
using Browser = BrowserProcess::Browser;
using Kind = InsertionOutcome::Kind;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

std::string browserName(Browser browser)
{
    return browser == Browser::firefox ? "Firefox" : "Chromium";
}

const QStringList& fields = testing::BrowserPage::fields;
const QString& fieldStart = testing::BrowserPage::fieldStart;

// Characters per second of whole insertions (re-inspection, the ignored or impossible
// write, typing, read-back), plain ASCII apart from the rest: a figure to report, never a
// pass mark.
struct TypingFigures {
    qsizetype characters = 0;
    qint64 milliseconds = 0;

    void print(const std::string& what) const
    {
        if (milliseconds > 0)
            std::cout << what << ": " << characters << " characters in " << milliseconds << " ms, "
                      << characters * 1000 / milliseconds << " characters per second\n";
    }
};

// One browser of each kind for the whole run, since starting one is the slow part.
std::map<Browser, std::unique_ptr<BrowserProcess>> sharedBrowsers;
struct BrowserFigures {
    TypingFigures ascii;
    TypingFigures other;
};
std::map<Browser, BrowserFigures> typingFigures;
QSet<const BrowserProcess*> warmedUp;

class SharedBrowsersEnvironment : public ::testing::Environment {
public:
    void TearDown() override
    {
        for (const auto& [browser, figures] : typingFigures) {
            figures.ascii.print(browserName(browser) + ", ASCII");
            figures.other.print(browserName(browser) + ", other scripts and emoji");
        }
        sharedBrowsers.clear();
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new SharedBrowsersEnvironment);

BrowserProcess& sharedBrowser(Browser browser)
{
    auto& process = sharedBrowsers[browser];
    if (!process || !process->isRunning())
        process = std::make_unique<BrowserProcess>(browser);
    return *process;
}

// A held modifier key, let go again whatever the test's end.
class HeldKey {
public:
    explicit HeldKey(const QString& key) : m_key(key) { QProcess::execute(u"xdotool"_s, {u"keydown"_s, m_key}); }
    ~HeldKey() { QProcess::execute(u"xdotool"_s, {u"keyup"_s, m_key}); }

private:
    QString m_key;
};

class Browsers : public ::testing::TestWithParam<Browser> {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
            GTEST_SKIP() << "needs tools/with-test-services.sh (an X server and the accessibility bus)";
    }

    // The browser, its page loaded, on the bus and with the X keyboard focus.
    BrowserProcess* browserInFront()
    {
        BrowserProcess& browser = sharedBrowser(GetParam());
        if (!browser.isReady() || !browser.focusWindow())
            return nullptr;
        if (!page.find(browser))
            return nullptr;
        if (!warmedUp.contains(&browser) && !warmUp(browser))
            return nullptr;
        warmedUp.insert(&browser);
        return &browser;
    }

    // A browser just given the X focus drops the first keys for a moment (it is still
    // activating its window); a person never types that fast after switching windows.
    bool warmUp(BrowserProcess& browser)
    {
        if (!focusAndCapture(browser, fields[0]))
            return false;
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (!awaitTask(bus.typeText(u"x"_s)))
                return false;
            if (QTest::qWaitFor([&] { return browser.pageCopy(fields[0]).value_or(QString()).startsWith(u"abx"_s); },
                                500))
                return true;
        }
        return false;
    }

    std::optional<FocusedTextTarget> focusAndCapture(BrowserProcess& browser, const QString& field)
    {
        return page.focusAndCapture(browser, field);
    }

    AtSpiAccessibility bus;
    TextInserter inserter{&bus, qint32(QCoreApplication::applicationPid())};
    testing::BrowserPage page{bus, inserter};
};

TEST_P(Browsers, EveryTextLandsInEachFieldAsThePageItselfSeesIt)
{
    BrowserProcess* browser = browserInFront();
    ASSERT_TRUE(browser) << "the browser did not show its page on the accessibility bus";
    for (const QString& field : fields) {
        for (const QString& text : dictatedTexts) {
            SCOPED_TRACE(field.toStdString() + " /" + text.toStdString());
            const auto captured = focusAndCapture(*browser, field);
            ASSERT_TRUE(captured);

            QElapsedTimer clock;
            clock.start();
            const InsertionOutcome outcome = awaitTask(inserter.insertText(text, *captured, std::nullopt));
            const qint64 took = clock.elapsed();

            const QString expected = fieldStart + text;
            // Firefox's contenteditable keeps a space at the edge of its text visible as a
            // no-break space, and may leave it so once more text follows.
            const auto asTyped = [&](QString value) {
                return field == u"contenteditable"_s ? value.replace(QChar(QChar::Nbsp), u' ') : value;
            };
            EXPECT_EQ(outcome.kind, Kind::verified) << ::testing::PrintToString(outcome);
            const auto read = awaitTask(bus.readText(captured->element));
            ASSERT_TRUE(read);
            EXPECT_EQ(asTyped(read.value().text), expected) << ::testing::PrintToString(outcome);
            EXPECT_EQ(read.value().selectionStart, expected.size());
            // The page's input events saw every character.
            EXPECT_TRUE(QTest::qWaitFor([&] { return asTyped(browser->pageCopy(field).value_or(QString())) == expected; },
                                        5000))
                << ::testing::PrintToString(browser->pageCopy(field).value_or(u"(another field)"_s));
            const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
            TypingFigures& figures = ascii ? typingFigures[GetParam()].ascii : typingFigures[GetParam()].other;
            figures.characters += text.size();
            figures.milliseconds += took;
        }
    }
}

// Firefox answers every write with success and changes nothing; Chromium cannot be
// written at all. With typing impossible too (a modifier held down), the field is left
// as it was and the text is not called inserted.
TEST_P(Browsers, AFieldThatDidNotChangeIsNeverCalledInserted)
{
    BrowserProcess* browser = browserInFront();
    ASSERT_TRUE(browser) << "the browser did not show its page on the accessibility bus";
    for (const QString& field : fields) {
        SCOPED_TRACE(field.toStdString());
        const auto captured = focusAndCapture(*browser, field);
        ASSERT_TRUE(captured);

        const HeldKey shift(u"shift"_s);
        const InsertionOutcome outcome = awaitTask(inserter.insertText(u" kept"_s, *captured, std::nullopt));

        EXPECT_EQ(outcome.kind, Kind::failed);
        const auto read = awaitTask(bus.readText(captured->element));
        ASSERT_TRUE(read);
        EXPECT_EQ(read.value().text, fieldStart);
        EXPECT_EQ(browser->pageCopy(field), fieldStart);
    }
}

INSTANTIATE_TEST_SUITE_P(Each, Browsers, ::testing::Values(Browser::firefox, Browser::chromium),
                         [](const auto& info) { return browserName(info.param); });

// A browser that was not asked to show its pages (no desktop accessibility switch, or
// started before it was switched on) has nothing focused on the bus: no target, and the
// reason is told apart from a focused button, so the words can say what to do.
TEST(HiddenPages, AChromiumNotAskedToShowItsPagesHidesItsFields)
{
    if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
        GTEST_SKIP() << "needs tools/with-test-services.sh (an X server and the accessibility bus)";
    BrowserProcess browser(Browser::chromium, false, u"input"_s);
    ASSERT_TRUE(browser.isReady());
    ASSERT_TRUE(browser.focusWindow());
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.pageCopy(u"input"_s) == fieldStart; }, 10000));
    AtSpiAccessibility bus;
    TextInserter inserter(&bus, qint32(QCoreApplication::applicationPid()));
    ASSERT_EQ(awaitTask(bus.frontmostProcess()).value(), browser.windowProcessID());

    const TargetInspection inspection = awaitTask(inserter.inspectFocusedTarget());

    EXPECT_FALSE(inspection.target);
    EXPECT_TRUE(inspection.focusHidden);
}

} // namespace
} // namespace quillvane
