#pragma once

#include "dictation/Accessibility.h"

#include <QRectF>
#include <QString>

#include <optional>

namespace quillvane {

// The element that had the keyboard focus when a dictation was requested.
struct FocusedTextTarget {
    AccessibleElement element;
    qint32 processID = 0;
    AccessibleRole role = AccessibleRole::other;
    // Its whole text can be replaced through the accessibility bus.
    bool valueIsSettable = false;
    // Global screen coordinates, top-left origin; none when unreadable or empty.
    std::optional<QRectF> screenBounds;
    // Text must be typed: the element's text cannot be read, so it cannot be written
    // and verified.
    bool requiresKeyboardInsertion = false;

    bool operator==(const FocusedTextTarget&) const = default;
};

struct TargetInspection {
    std::optional<FocusedTextTarget> target;
    // No target because the application in front shows no focused element on the
    // accessibility bus at all: a browser not asked to show its pages, or a program
    // that is not on the bus.
    bool focusHidden = false;
};

// A range of a text in UTF-16 code units.
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;

    bool operator==(const TextRange&) const = default;
};

// The target just before this attempt's write, so that writing the same attempt again
// recognises its own earlier write.
struct InsertionSnapshot {
    QString originalValue;
    TextRange selection;
    QString expectedValue;

    bool operator==(const InsertionSnapshot&) const = default;
};

} // namespace quillvane
