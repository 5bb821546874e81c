#pragma once

#include "core/Result.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QRect>
#include <QString>

#include <optional>

namespace quillvane {

// An object of another application as the accessibility bus knows it: the bus
// connection that serves it and its path there.
struct AccessibleElement {
    QString busName;
    QString objectPath;

    friend bool operator==(const AccessibleElement&, const AccessibleElement&) = default;
};

enum class AccessibilityError {
    busUnavailable,     // no accessibility bus, or it went away
    timedOut,           // the application did not answer in time (hung or stopped)
    elementGone,        // the element or its application no longer exists
    unsupported,        // the element lacks the interface the call needs
    multipleSelections, // more than one selected range: no single range to replace
    refused,            // the application answered the call with a refusal
};

// section: an editable part of a web page (contenteditable), in both browsers.
enum class AccessibleRole { entry, text, paragraph, section, passwordText, other };

// What the insertion needs to know about one element, read in one go.
struct ElementFacts {
    qint32 processID = 0;
    AccessibleRole role = AccessibleRole::other;
    bool isEditable = false;
    bool isReadOnly = false;
    bool isFocused = false;
    bool hasText = false;         // its text and selection can be read
    bool hasEditableText = false; // its whole text can be replaced
    std::optional<QRect> screenBounds; // top-left origin; absent when unknown or empty
};

// A field's text and selection, with every offset in UTF-16 units whatever unit
// the application counts in. No selection is the caret with length 0.
struct TextState {
    QString text;
    qsizetype selectionStart = 0;
    qsizetype selectionLength = 0;

    friend bool operator==(const TextState&, const TextState&) = default;
};

enum class TypingReadiness {
    ready,
    modifierHeld, // a held modifier would turn the typed characters into shortcuts
    unavailable,  // the session cannot deliver synthetic keys (Wayland, no bus)
};

// The accessibility bus as the insertion sees it. Every call is asynchronous and
// answers within the implementation's time limit, so a hung application costs a
// failure, never a blocked main thread.
class Accessibility {
public:
    template <typename T>
    using Reply = QCoro::Task<Result<T, AccessibilityError>>;

    virtual ~Accessibility() = default;

    // Elements that hold the keyboard focus, most likely first.
    virtual Reply<QList<AccessibleElement>> focusedCandidates() = 0;
    virtual Reply<ElementFacts> elementFacts(AccessibleElement element) = 0;
    // The process of the application whose window is active.
    virtual Reply<qint32> frontmostProcess() = 0;
    // The name an application gives itself on the bus.
    virtual Reply<QString> applicationName(qint32 processID) = 0;

    virtual Reply<TextState> readText(AccessibleElement element) = 0;
    // Replaces the whole text. The answer is the application's own, and proves nothing:
    // only reading the text back does.
    virtual Reply<bool> writeText(AccessibleElement element, QString text) = 0;
    virtual QCoro::Task<Result<void, AccessibilityError>> setCaret(AccessibleElement element,
                                                                  qsizetype utf16Offset) = 0;

    virtual QCoro::Task<TypingReadiness> typingReadiness() = 0;
    // Sends the characters of `piece` as key events to whichever window has the
    // keyboard focus; "\n" is the Return key and "\b" the BackSpace key.
    virtual QCoro::Task<Result<void, AccessibilityError>> typeText(QString piece) = 0;
};

} // namespace quillvane
