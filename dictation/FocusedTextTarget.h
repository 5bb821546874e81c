#pragma once

#include "dictation/Accessibility.h"

#include <QRect>
#include <QString>

#include <optional>

namespace quillvane {

// The field that had the keyboard focus when a dictation began.
struct FocusedTextTarget {
    AccessibleElement element;
    qint64 processID = 0;
    AccessibleRole role = AccessibleRole::other;
    bool valueIsSettable = false;      // its whole text can be replaced through the bus
    std::optional<QRect> screenBounds; // top-left origin, in screen pixels
    bool requiresKeyboardInsertion = false; // its text cannot be read, so it can only be typed into

    friend bool operator==(const FocusedTextTarget&, const FocusedTextTarget&) = default;
};

struct TargetInspection {
    std::optional<FocusedTextTarget> target; // absent when no focused element qualifies
};

// The field just before the first write of an attempt, so that a later insertion of
// the same attempt recognises its own earlier write. Offsets are UTF-16 units.
struct InsertionSnapshot {
    QString originalValue;
    qsizetype selectionStart = 0;
    qsizetype selectionLength = 0;
    QString expectedValue; // originalValue with the selection replaced by the text

    friend bool operator==(const InsertionSnapshot&, const InsertionSnapshot&) = default;
};

} // namespace quillvane
