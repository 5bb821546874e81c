#pragma once

#include "dictation/Accessibility.h"
#include "dictation/FocusedTextInsertion.h"

#include <QStringList>

#include <chrono>
#include <functional>

namespace quillvane {

struct Verification {
    std::optional<QString> lastValue; // absent when the last read failed
    bool matched = false;
};

// The ways of typing a session offers beside the accessibility bus's own keys (which
// only an X11 session delivers), tried in order; and the desktop's name for the words
// that say why none could.
struct SessionTyping {
    QList<FocusTyping*> ways;
    QString desktop;
};

// Finds the focused text field of another application and puts text into it: replace
// the selection through the accessibility bus, read it back, and where writing is
// impossible or has no effect, type: the bus's keys, then each of the session's ways of
// typing while the field still shows what it held. Never touches the clipboard.
class TextInserter final : public FocusedTextInsertion {
public:
    using Wait = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

    static constexpr std::chrono::milliseconds inspectionBudget{1000};
    static constexpr int verificationReads = 6;
    static constexpr std::chrono::milliseconds verificationInterval{80};
    // Typed keys pass through the X server and the application's event queue, which
    // under load takes seconds for a long text: after typing, reading goes on while the
    // field keeps changing, until it stands still for typedStallReads reads (at most
    // typedVerificationReads in all).
    static constexpr int typedVerificationReads = 150;
    static constexpr int typedStallReads = 12;
    static constexpr qsizetype typingChunkUnits = 20;
    // Characters outside the keyboard map are typed one at a time: sent back to back,
    // GTK and Qt applications mixed them up. Into a readable field each waits until it
    // shows (read every arrivalInterval; one still missing after arrivalReads is sent
    // once more and given lateArrivalReads); otherwise each is followed by nonAsciiPace.
    static constexpr std::chrono::milliseconds nonAsciiPace{50};
    static constexpr std::chrono::milliseconds arrivalInterval{5};
    static constexpr int arrivalReads = 60;
    static constexpr int lateArrivalReads = 200;
    // A character that showed as another is taken back and sent again, after a pause
    // that grows with each try, at most this many times.
    static constexpr int mistypedRetries = 2;
    static constexpr std::chrono::milliseconds mistypedPause{50};

    // `wait` suspends the calling task; tests pass one that does not really wait.
    TextInserter(Accessibility* accessibility, qint32 ownProcessID, Wait wait = {},
                 SessionTyping sessionTyping = {});

    QCoro::Task<TargetInspection> inspectFocusedTarget() override;
    QCoro::Task<QString> receiverIconName(std::optional<FocusedTextTarget> target) override;
    QCoro::Task<InsertionOutcome> insertText(QString text, FocusedTextTarget target,
                                             std::optional<InsertionSnapshot> snapshot) override;

    // The pieces typing sends: runs of plain ASCII of at most typingChunkUnits, every
    // other character alone, and never half a surrogate pair.
    static QStringList typingPieces(const QString& text);

private:
    QCoro::Task<std::optional<FocusedTextTarget>> inspectCandidate(AccessibleElement element);
    QCoro::Task<bool> isStillTarget(FocusedTextTarget captured);
    QCoro::Task<InsertionOutcome> insertByTyping(QString text, FocusedTextTarget captured);
    QCoro::Task<InsertionOutcome> insertByWriting(QString text, FocusedTextTarget captured,
                                                  std::optional<InsertionSnapshot> snapshot);
    // What typing achieved: whether any way sent the text, the last verification, and
    // when none sent it, the most telling reason why.
    struct Typed {
        bool sent = false;
        Verification verification;
        std::optional<FocusTypingRefusal> refusal;
    };
    QCoro::Task<Typed> typeAndVerify(QString text, FocusedTextTarget captured, TextRange selection,
                                     QString original, QString expected);
    QCoro::Task<bool> typeFallback(QString text, FocusedTextTarget captured, TextRange selection);
    QCoro::Task<bool> mayType(FocusedTextTarget captured, std::optional<TextRange> selection);
    QCoro::Task<Typed> typeBySession(QString text, FocusedTextTarget captured, std::optional<TextRange> selection,
                                     std::optional<QString> original, QString expected);
    QCoro::Task<int> write(FocusedTextTarget target, QString value);
    QCoro::Task<Verification> verifyValue(AccessibleElement element, QString expected, int reads,
                                          std::chrono::milliseconds interval, int stallReads = 0);
    QCoro::Task<bool> typeInto(FocusedTextTarget target, QString text);
    QCoro::Task<bool> awaitShown(AccessibleElement element, QString piece, QString before, QString after);
    QCoro::Task<InsertionOutcome> verified(FocusedTextTarget target, qsizetype caret);

    Accessibility* m_accessibility;
    qint32 m_ownProcessID;
    Wait m_wait;
    SessionTyping m_sessionTyping;
};

} // namespace quillvane
