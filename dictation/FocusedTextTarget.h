#pragma once

#include <QRectF>
#include <QString>

#include <memory>
#include <optional>

namespace quillvane {

// A handle on an element of another application, as the accessibility layer gives it.
// Declared by the accessibility interface; the controller only keeps and compares it.
class AccessibleElement;

// The element that had the keyboard focus when a dictation was requested.
struct FocusedTextTarget {
    std::shared_ptr<AccessibleElement> element;
    qint32 processID = 0;
    QString role;
    QString subrole;
    bool valueIsSettable = false;
    // Global screen coordinates; none when position or size was unreadable or empty.
    std::optional<QRectF> screenBounds;
    bool isOneNoteCanvasTarget = false;
    // Text must be typed: the element's value cannot be written.
    bool requiresKeyboardInsertion = false;
};

struct TargetInspection {
    std::optional<FocusedTextTarget> target;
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
};

} // namespace quillvane
