#include "tests/platform/linux/browsers/BrowserPage.h"

#include "tests/support/AwaitTask.h"

#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QTest>

#include <gtest/gtest.h>

namespace quillvane::testing {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

const QStringList BrowserPage::fields{u"input"_s, u"textarea"_s, u"contenteditable"_s};
const QString BrowserPage::fieldStart = u"ab"_s;

bool BrowserPage::find(const BrowserProcess& browser)
{
    return QTest::qWaitFor([&] { return (m_page = m_driver.application(browser.windowProcessID())).has_value(); },
                           30000);
}

std::optional<AccessibilityDriver::Element> BrowserPage::fieldElement(const QString& field) const
{
    return m_driver.findNamed(*m_page, field == u"contenteditable"_s ? u"section"_s : u"entry"_s, field);
}

std::optional<FocusedTextTarget> BrowserPage::focusAndCapture(const BrowserProcess& browser, const QString& field)
{
    if (!m_page)
        return std::nullopt;
    // The page's tree reaches the bus a moment after the page has loaded.
    std::optional<AccessibilityDriver::Element> element;
    std::optional<AccessibilityDriver::Element> other;
    QTest::qWaitFor([&] {
        element = fieldElement(field);
        other = fieldElement(field == fields[0] ? fields[1] : fields[0]);
        return element && other;
    }, 30000);
    if (!element || !other || !m_driver.grabFocus(*other) || !m_driver.grabFocus(*element))
        return std::nullopt;
    if (!QTest::qWaitFor([&] { return browser.pageCopy(field) == fieldStart; }, 10000))
        return std::nullopt;
    // A loaded machine may take long to bring the focus and the text to the bus; the
    // wait follows the clock, and what was last seen is said when it runs out.
    QString lastSeen = u"no focused field of the browser"_s;
    for (QDeadlineTimer deadline(30s); !deadline.hasExpired();) {
        std::optional<FocusedTextTarget> captured = awaitTask(m_inserter.inspectFocusedTarget()).target;
        if (captured && captured->processID == browser.windowProcessID()
            && captured->element.objectPath == element->path) {
            const auto read = awaitTask(m_bus.readText(captured->element));
            if (read && read.value().text == fieldStart)
                return captured;
            lastSeen = read ? u"the field reading "_s + read.value().text : u"the field, unreadable"_s;
        }
        QCoro::waitFor(QCoro::sleepFor(50ms));
    }
    ADD_FAILURE() << "the " << field.toStdString() << " was not seen focused holding its starting text; last seen: "
                  << lastSeen.toStdString();
    return std::nullopt;
}

} // namespace quillvane::testing
