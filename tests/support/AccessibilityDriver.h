#pragma once

#include <QDBusConnection>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillvane::testing {

// Drives another application's interface over the AT-SPI bus the way an assistive
// technology does, for end-to-end tests: finds an application by process, walks its
// tree, reads names, roles, texts and values, and presses buttons. Calls block, each
// with a time limit; tests wait for conditions with QTest::qWaitFor around them, since
// the application answers in its own time.
class AccessibilityDriver {
public:
    struct Element {
        QString busName;
        QString path;
    };

    AccessibilityDriver();
    ~AccessibilityDriver();
    AccessibilityDriver(const AccessibilityDriver&) = delete;
    AccessibilityDriver& operator=(const AccessibilityDriver&) = delete;

    // False when the accessibility bus cannot be reached.
    bool isConnected() const { return m_connection.isConnected(); }

    // The root of the application run by that process, once it has registered.
    std::optional<Element> application(qint64 processId) const;
    // The first element, depth first, for which the predicate holds.
    std::optional<Element> find(const Element& root, const std::function<bool(const Element&)>& predicate) const;
    // The first element of that role and name. Qt Quick's roles read "push button",
    // "label", "text" (a text field), "slider", "progress bar", "check box".
    std::optional<Element> findNamed(const Element& root, const QString& role, const QString& name) const;
    // The first element of that role that shows.
    std::optional<Element> findShowing(const Element& root, const QString& role) const;
    // The names of every element that shows, in tree order: the words on the screen.
    QStringList shownNames(const Element& root) const;

    QList<Element> children(const Element& element) const;
    QString name(const Element& element) const;
    QString roleName(const Element& element) const;
    bool isShowing(const Element& element) const;
    // Whether the keyboard can reach it.
    bool isFocusable(const Element& element) const;
    // Whether it has the keyboard focus now, as its application reports.
    bool isFocused(const Element& element) const;
    // Whether a window is the active one, which has the desktop's keyboard focus.
    bool isActive(const Element& element) const;
    // Shown by the application, though perhaps scrolled out of the window's view (where
    // isShowing is false).
    bool isVisible(const Element& element) const;
    // Whether it acts at all; a greyed-out button does not.
    bool isEnabled(const Element& element) const;
    // Whether it responds to the user; a screen reader says "dimmed" when it does not.
    bool isSensitive(const Element& element) const;
    // A radio button's or check box's mark.
    bool isChecked(const Element& element) const;
    // What a screen reader reads after the name.
    QString description(const Element& element) const;
    // Where it is on the screen, in the X server's pixels; none without a place.
    std::optional<QRect> extents(const Element& element) const;
    // What a text element holds, such as a text field's contents; empty without a text.
    QString text(const Element& element) const;
    // A slider's or spin box's value. Qt 6.4's Quick progress bars have none: a window
    // that shows progress says it in words too.
    std::optional<double> currentValue(const Element& element) const;
    // The element's "Press" action; false when it has none or it failed. Qt 6.4's Quick
    // buttons only act on it with an Accessible.onPressAction handler.
    bool press(const Element& element) const;
    // Replaces what an editable text holds, as a screen reader's edit does; false when it
    // cannot be edited.
    bool setText(const Element& element, const QString& text) const;
    // Gives the element the keyboard focus, as a screen reader moving to a field does;
    // keys typed after it reach that element.
    bool grabFocus(const Element& element) const;

private:
    bool hasState(const Element& element, int state) const;
    QVariant call(const Element& element, const QString& interface, const QString& method,
                  const QVariantList& arguments = {}) const;
    QVariant property(const Element& element, const QString& interface, const QString& name) const;

    QDBusConnection m_connection;
};

} // namespace quillvane::testing
