#pragma once

#include "dictation/FocusedTextTarget.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace quillvane {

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
    // For failed: the status line to show, already a text for people.
    QString failureStatus;
    // What the controller keeps for a later insertion of the same attempt.
    std::optional<InsertionSnapshot> snapshot;
};

// What the push-to-talk controller needs of the focused element of other applications:
// which one is a text target when the key goes down, and putting the recognised text
// into it afterwards. Runs on the main thread.
class FocusedTextInsertion {
public:
    virtual ~FocusedTextInsertion() = default;

    virtual TargetInspection inspectFocusedTarget() = 0;
    // A theme icon name for the application that will receive the text: the target's
    // application, or without one the application in front; empty when unknown.
    virtual QString receiverIconName(const std::optional<FocusedTextTarget>& target) = 0;
    // Replaces the target's selection with text and verifies it, typing where writing
    // is not possible. snapshot is what an earlier insertion of the same attempt left.
    virtual QCoro::Task<InsertionOutcome> insertText(QString text, FocusedTextTarget target,
                                                     std::optional<InsertionSnapshot> snapshot) = 0;
};

} // namespace quillvane
