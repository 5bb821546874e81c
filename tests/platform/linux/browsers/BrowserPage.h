#pragma once

#include "dictation/TextInserter.h"
#include "tests/platform/linux/browsers/BrowserProcess.h"
#include "tests/support/AccessibilityDriver.h"

#include <QStringList>

#include <optional>

namespace quillvane::testing {

// The page of fields.html in a browser, as the tests reach it over the accessibility
// bus: its fields focused and captured as the insertion sees them.
class BrowserPage {
public:
    // The fields every insertion test writes into, and what each holds once focused.
    static const QStringList fields;
    static const QString fieldStart;

    BrowserPage(Accessibility& bus, TextInserter& inserter) : m_bus(bus), m_inserter(inserter) {}

    // Waits until the browser's page is on the bus.
    bool find(const BrowserProcess& browser);
    // Focuses a field, which the page then sets to fieldStart, and captures it as the
    // target once the bus shows it focused holding that. Another field takes the focus
    // first, so that the page starts the field over even when it had the focus already.
    std::optional<FocusedTextTarget> focusAndCapture(const BrowserProcess& browser, const QString& field);

private:
    std::optional<AccessibilityDriver::Element> fieldElement(const QString& field) const;

    AccessibilityDriver m_driver;
    std::optional<AccessibilityDriver::Element> m_page;
    Accessibility& m_bus;
    TextInserter& m_inserter;
};

} // namespace quillvane::testing
