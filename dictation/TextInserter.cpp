#include "dictation/TextInserter.h"

#include "dictation/SeparatingSpace.h"

#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>

#include <algorithm>
#include <utility>

namespace quillvane {

namespace {

QCoro::Task<> sleepOnEventLoop(std::chrono::milliseconds duration)
{
    co_await QCoro::sleepFor(duration);
}

bool isTextRole(const ElementFacts& facts)
{
    const bool textRole = facts.role == AccessibleRole::entry || facts.role == AccessibleRole::text
                          || facts.role == AccessibleRole::paragraph || facts.role == AccessibleRole::section;
    // Qt reports its read-only line edits as editable too; only READ_ONLY tells them apart.
    return textRole && facts.isEditable && !facts.isReadOnly;
}

bool isGone(AccessibilityError error)
{
    return error == AccessibilityError::timedOut || error == AccessibilityError::busUnavailable
           || error == AccessibilityError::elementGone;
}

bool isTypedPlainly(QChar c)
{
    return c.unicode() >= 0x20 && c.unicode() < 0x7f;
}

int writeErrorCode(AccessibilityError error)
{
    switch (error) {
    case AccessibilityError::elementGone:
        return insertioncode::elementGone;
    case AccessibilityError::unsupported:
        return insertioncode::notSettable;
    case AccessibilityError::refused:
    case AccessibilityError::multipleSelections:
        return insertioncode::refused;
    case AccessibilityError::timedOut:
    case AccessibilityError::busUnavailable:
        break;
    }
    return insertioncode::noAnswer;
}

InsertionOutcome failure(InsertionFailure reason, std::optional<InsertionSnapshot> snapshot = {}, int code = 0)
{
    InsertionOutcome outcome;
    outcome.kind = InsertionOutcome::Kind::failed;
    outcome.failure = reason;
    outcome.errorCode = code;
    outcome.snapshot = std::move(snapshot);
    return outcome;
}

// A write that was cut short (a field with a maximum length keeps only the start of
// what it is given) leaves a prefix of the expected text, and may have dropped the
// user's text after the selection.
bool showsTruncatedWrite(const QString& value, const QString& original, const QString& expected)
{
    return value != original && value != expected && expected.startsWith(value);
}

// Whether a field shows the text. Rich text editors (a web page's contenteditable) keep
// a typed space visible at the edge of their text by making it a no-break space, which
// reads as the space it stands for.
bool showsText(const QString& shown, const QString& text)
{
    if (shown.size() != text.size())
        return false;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown[i] != text[i] && !(shown[i] == QChar(QChar::Nbsp) && text[i] == QLatin1Char(' ')))
            return false;
    }
    return true;
}

// Whether the field shows one character other than the one typed where it belongs:
// `before` and `after` are the field without and with it.
bool showsOneOther(const QString& shown, const QString& before, const QString& after)
{
    qsizetype head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head])
        ++head;
    const qsizetype tail = before.size() - head;
    if (shown.size() <= before.size() || !showsText(shown.left(head), before.left(head))
        || !showsText(shown.right(tail), before.right(tail)))
        return false;
    const QString other = shown.mid(head, shown.size() - before.size());
    return other != after.mid(head, after.size() - before.size()) && QStringView(other).toUcs4().size() == 1;
}

} // namespace

TextInserter::TextInserter(Accessibility* accessibility, qint32 ownProcessID, Wait wait, SessionTyping sessionTyping)
    : m_accessibility(accessibility), m_ownProcessID(ownProcessID),
      m_wait(wait ? std::move(wait) : Wait(sleepOnEventLoop)), m_sessionTyping(std::move(sessionTyping))
{
}

QCoro::Task<TargetInspection> TextInserter::inspectFocusedTarget()
{
    const QDeadlineTimer deadline(inspectionBudget);
    auto candidatesTask = m_accessibility->focusedCandidates();
    auto candidates = co_await candidatesTask;
    if (!candidates)
        co_return TargetInspection{};
    if (candidates.value().isEmpty()) {
        auto frontmostTask = m_accessibility->frontmostProcess();
        const auto frontmost = co_await frontmostTask;
        co_return TargetInspection{std::nullopt,
                                   frontmost && frontmost.value() > 0 && frontmost.value() != m_ownProcessID};
    }
    for (const AccessibleElement& element : candidates.value()) {
        if (deadline.hasExpired())
            break;
        auto candidateTask = inspectCandidate(element);
        std::optional<FocusedTextTarget> target = co_await candidateTask;
        if (target)
            co_return TargetInspection{std::move(target)};
    }
    co_return TargetInspection{};
}

QCoro::Task<std::optional<FocusedTextTarget>> TextInserter::inspectCandidate(AccessibleElement element)
{
    auto factsTask = m_accessibility->elementFacts(element);
    auto facts = co_await factsTask;
    if (!facts || facts.value().processID == m_ownProcessID || !isTextRole(facts.value()))
        co_return std::nullopt;
    bool readable = facts.value().hasText;
    if (readable) {
        auto textTask = m_accessibility->readText(element);
        const auto text = co_await textTask;
        readable = text.hasValue();
    }
    FocusedTextTarget target;
    target.element = element;
    target.processID = facts.value().processID;
    target.role = facts.value().role;
    target.valueIsSettable = facts.value().hasEditableText;
    if (facts.value().screenBounds)
        target.screenBounds = QRectF(*facts.value().screenBounds);
    target.requiresKeyboardInsertion = !readable;
    co_return target;
}

QCoro::Task<bool> TextInserter::isStillTarget(FocusedTextTarget captured)
{
    auto inspectionTask = inspectFocusedTarget();
    const TargetInspection now = co_await inspectionTask;
    co_return now.target && now.target->processID == captured.processID
        && now.target->element == captured.element;
}

QCoro::Task<QString> TextInserter::receiverIconName(std::optional<FocusedTextTarget> target)
{
    qint32 process = target ? target->processID : 0;
    if (!target) {
        auto frontmostTask = m_accessibility->frontmostProcess();
        const auto frontmost = co_await frontmostTask;
        if (!frontmost)
            co_return QString();
        process = frontmost.value();
    }
    auto nameTask = m_accessibility->applicationName(process);
    const auto name = co_await nameTask;
    // Icon themes name application icons after the program, in lower case.
    co_return name ? name.value().toLower() : QString();
}

QCoro::Task<InsertionOutcome> TextInserter::insertText(QString text, FocusedTextTarget target,
                                                       std::optional<InsertionSnapshot> snapshot)
{
    auto stillTask = isStillTarget(target);
    const bool stillTaskOk = co_await stillTask;
    if (!stillTaskOk)
        co_return failure(InsertionFailure::focusChanged, std::move(snapshot));
    if (target.requiresKeyboardInsertion) {
        auto typingTask = insertByTyping(std::move(text), target);
        InsertionOutcome typingTaskResult = co_await typingTask;
        co_return typingTaskResult;
    }
    auto writingTask = insertByWriting(std::move(text), target, std::move(snapshot));
    InsertionOutcome writingTaskResult = co_await writingTask;
    co_return writingTaskResult;
}

QCoro::Task<InsertionOutcome> TextInserter::insertByTyping(QString text, FocusedTextTarget captured)
{
    auto mayTask = mayType(captured, std::nullopt);
    const bool may = co_await mayTask;
    if (!may)
        co_return failure(InsertionFailure::unverified);
    auto readinessTask = m_accessibility->typingReadiness();
    const TypingReadiness readiness = co_await readinessTask;
    bool typed = false;
    if (readiness == TypingReadiness::ready) {
        auto typeTask = typeInto(captured, text);
        typed = co_await typeTask;
    }
    std::optional<FocusTypingRefusal> refusal;
    if (!typed) {
        auto sessionTask = typeBySession(text, captured, std::nullopt, std::nullopt, QString());
        const Typed bySession = co_await sessionTask;
        typed = bySession.sent;
        refusal = bySession.refusal;
    }
    if (!typed) {
        InsertionOutcome outcome = failure(refusal ? InsertionFailure::cannotType : InsertionFailure::unverified);
        outcome.typingRefusal = refusal.value_or(FocusTypingRefusal::notOffered);
        outcome.desktop = m_sessionTyping.desktop;
        co_return outcome;
    }
    InsertionOutcome outcome;
    outcome.kind = InsertionOutcome::Kind::typedUnverified;
    co_return outcome;
}

QCoro::Task<InsertionOutcome> TextInserter::insertByWriting(QString text, FocusedTextTarget captured,
                                                            std::optional<InsertionSnapshot> snapshot)
{
    auto readTask = m_accessibility->readText(captured.element);
    const auto read = co_await readTask;
    if (!read)
        co_return failure(InsertionFailure::targetUnreadable, std::move(snapshot));
    const TextState& current = read.value();
    const qsizetype start = current.selectionStart;
    const qsizetype length = current.selectionLength;
    if (start < 0 || length < 0 || start + length > current.text.size())
        co_return failure(InsertionFailure::targetUnreadable, std::move(snapshot));
    const QString& original = current.text;
    if (snapshot && (original != snapshot->originalValue || TextRange{start, length} != snapshot->selection)) {
        if (original != snapshot->expectedValue)
            co_return failure(InsertionFailure::targetChangedSinceAttempt, std::move(snapshot));
        // An earlier write of this attempt arrived after all.
        const qsizetype inserted = snapshot->expectedValue.size() - snapshot->originalValue.size()
                                   + snapshot->selection.length;
        auto doneTask = verified(captured, snapshot->selection.location + inserted);
        InsertionOutcome doneTaskResult = co_await doneTask;
        co_return doneTaskResult;
    }
    // The space before the text is part of what is read back.
    text = withSeparatingSpace(QStringView(original).left(start), text);
    const QString expected = original.left(start) + text + original.mid(start + length);
    const TextRange selection{start, length};
    if (!snapshot)
        snapshot = InsertionSnapshot{original, selection, expected};

    int code = insertioncode::notSettable;
    // Without a write there is nothing to wait for: one read tells what typing starts from.
    int reads = 1;
    if (captured.valueIsSettable) {
        auto writeTask = write(captured, expected);
        code = co_await writeTask;
        reads = verificationReads;
    }
    auto verifyTask = verifyValue(captured.element, expected, reads, verificationInterval);
    Verification verification = co_await verifyTask;
    std::optional<FocusTypingRefusal> refusal;
    if (!verification.matched && verification.lastValue == original) {
        auto typedTask = typeAndVerify(text, captured, selection, original, expected);
        const Typed typed = co_await typedTask;
        if (typed.sent)
            verification = typed.verification;
        refusal = typed.refusal;
    }
    if (verification.matched) {
        auto doneTask = verified(captured, start + text.size());
        InsertionOutcome doneTaskResult = co_await doneTask;
        co_return doneTaskResult;
    }
    if (verification.lastValue && showsTruncatedWrite(*verification.lastValue, original, expected)) {
        auto restoreTask = m_accessibility->writeText(captured.element, original);
        const auto restored = co_await restoreTask;
        if (restored && restored.value()) {
            auto caretTask = m_accessibility->setCaret(captured.element, start);
            (void)co_await caretTask;
        }
    }
    if (refusal) {
        InsertionOutcome outcome = failure(InsertionFailure::cannotType, std::move(snapshot));
        outcome.typingRefusal = *refusal;
        outcome.desktop = m_sessionTyping.desktop;
        co_return outcome;
    }
    if (!verification.lastValue || code == 0)
        co_return failure(InsertionFailure::unverified, std::move(snapshot));
    co_return failure(InsertionFailure::writeError, std::move(snapshot), code);
}

QCoro::Task<TextInserter::Typed> TextInserter::typeAndVerify(QString text, FocusedTextTarget captured,
                                                             TextRange selection, QString original, QString expected)
{
    Typed byBus;
    auto fallbackTask = typeFallback(text, captured, selection);
    byBus.sent = co_await fallbackTask;
    if (byBus.sent) {
        auto againTask = verifyValue(captured.element, expected, typedVerificationReads, verificationInterval,
                                     typedStallReads);
        byBus.verification = co_await againTask;
        if (byBus.verification.matched || byBus.verification.lastValue != original)
            co_return byBus;
    }
    auto sessionTask = typeBySession(text, captured, selection, original, expected);
    Typed bySession = co_await sessionTask;
    co_return bySession.sent || !byBus.sent ? bySession : byBus;
}

// Each way goes only while the field still shows what it held: a way whose text did
// not arrive leaves it so, and the next may try; one that changed it otherwise ends it.
QCoro::Task<TextInserter::Typed> TextInserter::typeBySession(QString text, FocusedTextTarget captured,
                                                             std::optional<TextRange> selection,
                                                             std::optional<QString> original, QString expected)
{
    Typed typed;
    for (FocusTyping* way : std::as_const(m_sessionTyping.ways)) {
        auto mayTask = mayType(captured, selection);
        const bool may = co_await mayTask;
        if (!may)
            break;
        auto typeTask = way->type(text);
        const auto sent = co_await typeTask;
        if (!sent) {
            typed.refusal = std::max(typed.refusal.value_or(sent.error()), sent.error());
            continue;
        }
        typed.sent = true;
        // An unreadable field cannot show whether it arrived.
        if (!original)
            break;
        auto verifyTask = verifyValue(captured.element, expected, typedVerificationReads, verificationInterval,
                                      typedStallReads);
        typed.verification = co_await verifyTask;
        if (typed.verification.matched || typed.verification.lastValue != original)
            break;
    }
    if (typed.sent)
        typed.refusal.reset();
    co_return typed;
}

// Keys and input method text go to whichever field has the keyboard focus, so right
// before sending them the target must still hold it, in the application in front, and
// (where it can be read) with the selection the text replaces.
QCoro::Task<bool> TextInserter::mayType(FocusedTextTarget captured, std::optional<TextRange> selection)
{
    auto stillTask = isStillTarget(captured);
    const bool stillTaskOk = co_await stillTask;
    if (!stillTaskOk)
        co_return false;
    if (selection) {
        auto readTask = m_accessibility->readText(captured.element);
        const auto read = co_await readTask;
        if (!read || TextRange{read.value().selectionStart, read.value().selectionLength} != *selection)
            co_return false;
    }
    auto factsTask = m_accessibility->elementFacts(captured.element);
    const auto facts = co_await factsTask;
    if (!facts || !facts.value().isFocused)
        co_return false;
    auto frontmostTask = m_accessibility->frontmostProcess();
    const auto frontmost = co_await frontmostTask;
    co_return frontmost && frontmost.value() == captured.processID;
}

QCoro::Task<bool> TextInserter::typeFallback(QString text, FocusedTextTarget captured, TextRange selection)
{
    auto readinessTask = m_accessibility->typingReadiness();
    const TypingReadiness readiness = co_await readinessTask;
    if (readiness != TypingReadiness::ready)
        co_return false;
    auto mayTask = mayType(captured, selection);
    const bool may = co_await mayTask;
    if (!may)
        co_return false;
    auto typeTask = typeInto(captured, std::move(text));
    const bool typed = co_await typeTask;
    co_return typed;
}

QCoro::Task<int> TextInserter::write(FocusedTextTarget target, QString value)
{
    auto writeTask = m_accessibility->writeText(target.element, std::move(value));
    const auto written = co_await writeTask;
    if (!written)
        co_return writeErrorCode(written.error());
    co_return written.value() ? 0 : insertioncode::refused;
}

QCoro::Task<Verification> TextInserter::verifyValue(AccessibleElement element, QString expected, int reads,
                                                     std::chrono::milliseconds interval, int stallReads)
{
    Verification verification;
    int unchanged = 0;
    for (int read = 0; read < reads && (stallReads == 0 || unchanged < stallReads); ++read) {
        if (read > 0) {
            auto waitTask = m_wait(interval);
            co_await waitTask;
        }
        auto readTask = m_accessibility->readText(element);
        const auto value = co_await readTask;
        if (!value) {
            verification.lastValue.reset();
            // A field that stopped answering or went away will not be back within the reads.
            if (isGone(value.error()))
                co_return verification;
            continue;
        }
        unchanged = verification.lastValue == value.value().text ? unchanged + 1 : 0;
        verification.lastValue = value.value().text;
        if (showsText(value.value().text, expected)) {
            verification.matched = true;
            co_return verification;
        }
    }
    co_return verification;
}

// The bus's keys: the caller has checked that the target may be typed into.
QCoro::Task<bool> TextInserter::typeInto(FocusedTextTarget target, QString text)
{
    const QStringList pieces = typingPieces(text);
    if (pieces.isEmpty())
        co_return false;
    // A readable field shows when a character has arrived; others get a fixed pause.
    std::optional<TextState> before;
    if (!target.requiresKeyboardInsertion) {
        auto readTask = m_accessibility->readText(target.element);
        const auto read = co_await readTask;
        if (read)
            before = read.value();
    }
    auto withTyped = [&before](const QString& typed) {
        return before->text.left(before->selectionStart) + typed
               + before->text.mid(before->selectionStart + before->selectionLength);
    };
    QString typed;
    for (const QString& piece : pieces) {
        auto typeTask = m_accessibility->typeText(piece);
        const auto sent = co_await typeTask;
        if (!sent)
            co_return false;
        const QString typedBefore = typed;
        typed += piece;
        if (isTypedPlainly(piece.front()))
            continue;
        if (!before) {
            auto waitTask = m_wait(nonAsciiPace);
            co_await waitTask;
            continue;
        }
        auto shownTask = awaitShown(target.element, piece, withTyped(typedBefore), withTyped(typed));
        const bool shown = co_await shownTask;
        if (!shown)
            co_return false;
    }
    co_return true;
}

// The registry types a character outside the keyboard map by lending it a spare key,
// which the next such character takes back: one sent before the application has read
// the last turns into the wrong character, and a key read before the new map is
// dropped, or read with the map before it (the last character again, seen in Chromium
// under load). So each waits for the last; a dropped one (nothing came, so it cannot
// double) is sent once more, and a wrong one is taken back with BackSpace and sent
// again after a longer pause.
QCoro::Task<bool> TextInserter::awaitShown(AccessibleElement element, QString piece, QString before, QString after)
{
    bool resent = false;
    int retyped = 0;
    while (true) {
        const int reads = resent || retyped > 0 ? lateArrivalReads : arrivalReads;
        auto arrivalTask = verifyValue(element, after, reads, arrivalInterval);
        const Verification arrival = co_await arrivalTask;
        if (arrival.matched)
            co_return true;
        if (!arrival.lastValue)
            co_return false;
        if (!resent && showsText(*arrival.lastValue, before)) {
            resent = true;
        } else if (retyped < mistypedRetries && showsOneOther(*arrival.lastValue, before, after)) {
            ++retyped;
            auto backTask = m_accessibility->typeText(QStringLiteral("\b"));
            const auto back = co_await backTask;
            if (!back)
                co_return false;
            auto undoneTask = verifyValue(element, before, lateArrivalReads, arrivalInterval);
            const Verification undone = co_await undoneTask;
            if (!undone.matched)
                co_return false;
            auto waitTask = m_wait(mistypedPause * retyped);
            co_await waitTask;
        } else {
            co_return false;
        }
        auto againTask = m_accessibility->typeText(piece);
        const auto sentAgain = co_await againTask;
        if (!sentAgain)
            co_return false;
    }
}

QCoro::Task<InsertionOutcome> TextInserter::verified(FocusedTextTarget target, qsizetype caret)
{
    // The text is in; a caret the application will not move costs nothing.
    auto caretTask = m_accessibility->setCaret(target.element, caret);
    (void)co_await caretTask;
    InsertionOutcome outcome;
    outcome.kind = InsertionOutcome::Kind::verified;
    co_return outcome;
}

QStringList TextInserter::typingPieces(const QString& text)
{
    QStringList pieces;
    qsizetype i = 0;
    while (i < text.size()) {
        if (isTypedPlainly(text[i])) {
            qsizetype end = i;
            while (end < text.size() && end - i < typingChunkUnits && isTypedPlainly(text[end]))
                ++end;
            pieces.append(text.mid(i, end - i));
            i = end;
            continue;
        }
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        pieces.append(text.mid(i, units));
        i += units;
    }
    return pieces;
}

} // namespace quillvane
