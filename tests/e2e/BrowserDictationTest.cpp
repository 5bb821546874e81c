// Dictation into web pages and GTK 4 fields as a user meets it: the built application
// hears the sentence through the virtual microphone while the key is held through the X
// server, and types it into the field the browser or GTK 4 window has focused. The
// read-back over the accessibility bus and the page's own copy from its input events
// both tell what landed.
#include "tests/e2e/DictatingApplication.h"
#include "tests/platform/linux/accessibility/TextTargetProcess.h"
#include "tests/platform/linux/browsers/BrowserProcess.h"
#include "tests/support/QStringPrinter.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

using namespace quillvane;
using namespace quillvane::testing;
using Browser = BrowserProcess::Browser;
using namespace Qt::StringLiterals;

namespace {

const QString kSentence = DictatingApplication::sentence();
const QStringList kFields{u"input"_s, u"textarea"_s, u"contenteditable"_s};

std::string browserName(Browser browser)
{
    return browser == Browser::firefox ? "Firefox" : "Chromium";
}

bool typeKeys(const QStringList& keys)
{
    QProcess xdotool;
    xdotool.start(u"xdotool"_s, QStringList{u"key"_s} + keys);
    return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
}

// Firefox's contenteditable keeps a space it has just typed visible as a no-break space,
// and may leave it so once more text follows.
QString asTyped(const QString& field, QString value)
{
    return field == u"contenteditable"_s ? value.replace(QChar(QChar::Nbsp), u' ') : value;
}

class BrowserDictationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
            GTEST_SKIP() << "needs the desktop services of tools/with-test-services.sh";
        ASSERT_NO_FATAL_FAILURE(m_application.start());
    }

    const AccessibilityDriver& driver() const { return m_application.driver(); }

    std::optional<AccessibilityDriver::Element> fieldOnPage(const AccessibilityDriver::Element& page,
                                                            const QString& field) const
    {
        return driver().findNamed(page, field == u"contenteditable"_s ? u"section"_s : u"entry"_s, field);
    }

    // Focuses the field over the bus and empties it with the keyboard, as a person
    // clearing a field before dictating into it. The page starts a field it focuses over
    // from "ab", and a browser given the X focus a moment ago drops the first keys, so
    // emptying is tried until the page says it is empty.
    void focusEmpty(const BrowserProcess& browser, const AccessibilityDriver::Element& page, const QString& field)
    {
        std::optional<AccessibilityDriver::Element> element;
        ASSERT_TRUE(waitPatiently([&] { return (element = fieldOnPage(page, field)).has_value(); }))
            << "the page's " << field.toStdString() << " is not on the bus";
        ASSERT_TRUE(driver().grabFocus(*element));
        ASSERT_TRUE(QTest::qWaitFor([&] { return browser.pageCopy(field) == u"ab"_s; }, 10000));
        bool empty = false;
        for (int attempt = 0; attempt < 20 && !empty; ++attempt) {
            ASSERT_TRUE(typeKeys({u"ctrl+a"_s, u"BackSpace"_s}));
            empty = QTest::qWaitFor([&] { return browser.pageCopy(field) == QString(); }, 500);
        }
        ASSERT_TRUE(empty) << "the page's " << field.toStdString() << " could not be emptied";
    }

    // Dictates the sentence into each field of the page, one after the other.
    void dictateIntoEachField(Browser kind)
    {
        QElapsedTimer started;
        started.start();
        BrowserProcess browser(kind);
        ASSERT_TRUE(browser.isReady()) << browserName(kind) << " did not load the page";
        ASSERT_TRUE(browser.focusWindow());
        std::optional<AccessibilityDriver::Element> page;
        ASSERT_TRUE(waitPatiently([&] { return (page = driver().application(browser.windowProcessID())).has_value(); }))
            << browserName(kind) << " did not show its page on the accessibility bus";
        std::cout << browserName(kind) << " started in " << started.elapsed() << " ms\n";

        for (const QString& field : kFields) {
            SCOPED_TRACE(browserName(kind) + " " + field.toStdString());
            ASSERT_NO_FATAL_FAILURE(focusEmpty(browser, *page, field));
            ASSERT_NO_FATAL_FAILURE(m_application.dictateTheSentence());
            QElapsedTimer sinceKeyUp;
            sinceKeyUp.start();

            EXPECT_TRUE(waitPatiently([&] { return asTyped(field, browser.pageCopy(field).value_or(QString())) == kSentence; }))
                << "the page saw " << browser.pageCopy(field).value_or(u"(another field)"_s).toStdString()
                << "; the window shows " << m_application.screen();
            std::cout << browserName(kind) << " " << field.toStdString()
                      << ": from the key's release to the whole sentence on the page in " << sinceKeyUp.elapsed() << " ms\n";
            const auto element = fieldOnPage(*page, field);
            ASSERT_TRUE(element);
            EXPECT_EQ(asTyped(field, driver().text(*element)), kSentence);
            ASSERT_NO_FATAL_FAILURE(expectInsertedAndVerified());
        }
    }

    // The application read the text back and called it inserted: nothing is left over
    // for copying.
    void expectInsertedAndVerified()
    {
        EXPECT_TRUE(waitPatiently([&] {
            return !m_application.shows("ptt.status_finalizing") && !m_application.shows("ptt.status_recording");
        })) << m_application.screen();
        EXPECT_FALSE(m_application.textLabelled("ptt.final_accessibility_label")) << m_application.screen();
    }

    DictatingApplication m_application;
};

TEST_F(BrowserDictationTest, Firefox)
{
    dictateIntoEachField(Browser::firefox);
}

TEST_F(BrowserDictationTest, Chromium)
{
    dictateIntoEachField(Browser::chromium);
}

// GTK 4's entry and text view, in another process.
TEST_F(BrowserDictationTest, Gtk4)
{
    TextTargetProcess target(TextTargetProcess::Toolkit::gtk4);
    ASSERT_TRUE(target.isRunning());
    std::optional<AccessibilityDriver::Element> window;
    ASSERT_TRUE(waitPatiently([&] { return (window = driver().application(target.processID())).has_value(); }));
    const QStringList fields{u"entry"_s, u"textview"_s};
    for (const QString& field : fields) {
        SCOPED_TRACE(field.toStdString());
        // Only the field dictated into holds the sentence afterwards.
        for (const QString& each : fields)
            ASSERT_EQ(target.set(each, QString()).text, QString());
        target.focus(field);

        ASSERT_NO_FATAL_FAILURE(m_application.dictateTheSentence());

        EXPECT_TRUE(waitPatiently([&] { return target.get(field).text == kSentence; }))
            << target.get(field).text.toStdString() << "; the window shows " << m_application.screen();
        // GTK 4 does not mark its widgets showing on the bus; only this field holds the
        // sentence.
        EXPECT_TRUE(driver().find(*window, [&](const AccessibilityDriver::Element& candidate) {
            return driver().text(candidate) == kSentence;
        })) << "the bus does not read the sentence back from the " << field.toStdString();
        ASSERT_NO_FATAL_FAILURE(expectInsertedAndVerified());
    }
}

// A browser that keeps its pages off the bus (Chromium without its option, any browser
// started before the desktop's accessibility switch was on) hides its fields: nothing
// can be inserted, the sentence is kept in the window for copying, and the status says
// why and what to do.
TEST_F(BrowserDictationTest, ABrowserHidingItsFieldsLeavesTheTextForCopying)
{
    BrowserProcess browser(Browser::chromium, false, u"input"_s);
    ASSERT_TRUE(browser.isReady());
    ASSERT_TRUE(browser.focusWindow());
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.pageCopy(u"input"_s) == u"ab"_s; }, 10000));

    ASSERT_NO_FATAL_FAILURE(m_application.dictateTheSentence());

    EXPECT_TRUE(waitPatiently([&] { return m_application.shows("ptt.status_focus_hidden"); })) << m_application.screen();
    EXPECT_EQ(m_application.textLabelled("ptt.final_accessibility_label"), kSentence);
    EXPECT_EQ(browser.pageCopy(u"input"_s), u"ab"_s);
}

} // namespace
