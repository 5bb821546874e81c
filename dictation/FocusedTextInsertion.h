#pragma once

#include "dictation/FocusTyping.h"
#include "dictation/FocusedTextTarget.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace quillvane {

// Codes of a write that did not verify, shown in "ptt.status_insert_error".
namespace insertioncode {
inline constexpr int refused = -25200;     // the application answered the write with a refusal
inline constexpr int elementGone = -25202; // the field or its application went away
inline constexpr int noAnswer = -25204;    // no answer in time, or the bus was lost
inline constexpr int notSettable = -25205; // the field's text cannot be replaced; nothing was written
} // namespace insertioncode

enum class InsertionFailure {
    focusChanged,              // the focus moved to another field or application
    targetUnreadable,          // the field's text or selection cannot be read
    targetChangedSinceAttempt, // the field changed since an earlier write of this attempt
    writeError,                // the write failed with a code and nothing verified
    unverified,                // the text did not show when read back, or could not be typed
    cannotType,                // writing had no effect and no way of typing could send the text
};

// How an insertion ended.
struct InsertionOutcome {
    enum class Kind {
        // The target shows the text.
        verified,
        // Typed into a target whose value cannot be read back.
        typedUnverified,
        // Not inserted: the text stays with the controller for copying.
        failed,
    };

    Kind kind = Kind::failed;
    InsertionFailure failure = InsertionFailure::unverified; // when failed
    int errorCode = 0;                                       // when failed with writeError
    // What the controller keeps for a later insertion of the same attempt.
    std::optional<InsertionSnapshot> snapshot;
    // When failed with cannotType: the most telling reason among the ways tried, and the
    // desktop that refused them, as its users know it ("sway", "GNOME").
    FocusTypingRefusal typingRefusal = FocusTypingRefusal::notOffered;
    QString desktop;
};

// The status line of a failed insertion, for people.
QString insertionFailureStatus(const InsertionOutcome& outcome);

// What the push-to-talk controller needs of the focused element of other applications:
// which one is a text target when the key goes down, and putting the recognised text
// into it afterwards. Runs on the main thread; every call is awaited and ends within a
// deadline, whatever the other application does.
class FocusedTextInsertion {
public:
    virtual ~FocusedTextInsertion() = default;

    virtual QCoro::Task<TargetInspection> inspectFocusedTarget() = 0;
    // A theme icon name for the application that will receive the text: the target's
    // application, or without one the application in front; empty when unknown.
    virtual QCoro::Task<QString> receiverIconName(std::optional<FocusedTextTarget> target) = 0;
    // Replaces the target's selection with text and verifies it, typing where writing
    // is not possible. snapshot is what an earlier insertion of the same attempt left.
    virtual QCoro::Task<InsertionOutcome> insertText(QString text, FocusedTextTarget target,
                                                     std::optional<InsertionSnapshot> snapshot) = 0;
};

} // namespace quillvane
