#pragma once

#include "dictation/Accessibility.h"
#include "dictation/FocusedTextTarget.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace quillvane {

// Codes of a write that did not verify, shown in "ptt.status_insert_error".
namespace insertioncode {
inline constexpr int refused = -25200;        // the application answered the write with a refusal
inline constexpr int elementGone = -25202;    // the field or its application went away
inline constexpr int noAnswer = -25204;       // no answer in time, or the bus was lost
inline constexpr int notSettable = -25205;    // the field's text cannot be replaced; nothing was written
} // namespace insertioncode

enum class InsertionFailure {
    targetUnavailable,         // no text field had the focus when the dictation began
    focusChanged,              // the focus moved to another field or application
    targetUnreadable,          // the field's text or selection cannot be read
    targetChangedSinceAttempt, // the field changed since an earlier write of this attempt
    writeError,                // the write failed with a code and nothing verified
    unverified,                // the text did not show up when read back, or could not be typed
};

struct InsertionOutcome {
    enum class Kind {
        verified, // read back exactly as expected
        typed,    // typed into a field whose text cannot be read: unverifiable
        failed,
    };
    Kind kind = Kind::failed;
    InsertionFailure failure = InsertionFailure::unverified; // when failed
    int errorCode = 0;                                       // when failed with writeError
    // What the controller keeps for a later insertion of the same attempt: the
    // snapshot of the first write, cleared once the text is in.
    std::optional<InsertionSnapshot> snapshot;
};

// The localisation key of a failure's status; writeError's is a format taking the code.
QString insertionFailureKey(InsertionFailure failure);

struct Verification {
    std::optional<QString> lastValue; // absent when the last read failed
    bool matched = false;
};

// Finds the focused text field of another application and puts text into it, through
// the accessibility bus: replace the selection, read it back, and type where writing
// is impossible or has no effect. Never touches the clipboard.
class TextInserter {
public:
    using Wait = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

    static constexpr std::chrono::milliseconds inspectionBudget{1000};
    static constexpr int verificationReads = 6;
    // Typed keys pass through the X server and the application's event queue, which
    // under load takes longer than a write: typing is given more reads.
    static constexpr int typedVerificationReads = 25;
    static constexpr std::chrono::milliseconds verificationInterval{80};
    static constexpr qsizetype typingChunkUnits = 20;
    // Characters outside the keyboard map are typed one at a time with this pause after
    // each: sent back to back, GTK and Qt applications mixed them up.
    static constexpr std::chrono::milliseconds nonAsciiPace{30};

    // `wait` suspends the calling task; tests pass one that does not really wait.
    TextInserter(Accessibility* accessibility, qint64 ownProcessID, Wait wait = {});

    QCoro::Task<TargetInspection> inspectFocusedTarget();
    QCoro::Task<InsertionOutcome> insert(QString text, std::optional<FocusedTextTarget> captured,
                                         std::optional<InsertionSnapshot> snapshot);

    // The pieces typing sends: runs of plain ASCII of at most typingChunkUnits, every
    // other character alone, and never half a surrogate pair.
    static QStringList typingPieces(const QString& text);

private:
    QCoro::Task<std::optional<FocusedTextTarget>> inspectCandidate(AccessibleElement element);
    QCoro::Task<bool> isStillTarget(FocusedTextTarget captured);
    QCoro::Task<InsertionOutcome> insertByTyping(QString text, FocusedTextTarget captured);
    QCoro::Task<InsertionOutcome> insertByWriting(QString text, FocusedTextTarget captured,
                                                  std::optional<InsertionSnapshot> snapshot);
    QCoro::Task<bool> typeFallback(QString text, FocusedTextTarget captured, InsertionSnapshot snapshot);
    QCoro::Task<int> write(FocusedTextTarget target, QString value);
    QCoro::Task<Verification> verifyValue(AccessibleElement element, QString expected, int reads);
    QCoro::Task<bool> typeInto(FocusedTextTarget target, QString text);
    QCoro::Task<InsertionOutcome> verified(FocusedTextTarget target, qsizetype caret);

    Accessibility* m_accessibility;
    qint64 m_ownProcessID;
    Wait m_wait;
};

} // namespace quillvane
