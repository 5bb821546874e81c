#include "tests/dictation/FakeAccessibility.h"

namespace quillvane::testing {

namespace {

void replaceSelection(TextState& state, const QString& text)
{
    state.text.replace(state.selectionStart, state.selectionLength, text);
    state.selectionStart += text.size();
    state.selectionLength = 0;
}

} // namespace

AccessibleElement FakeAccessibility::element(const QString& name)
{
    return AccessibleElement{QStringLiteral(":1.") + QString::number(qHash(name) % 1000), QStringLiteral("/") + name};
}

FakeField& FakeAccessibility::field(const QString& name)
{
    return m_fields[element(name).objectPath];
}

void FakeAccessibility::focus(const QString& name)
{
    for (FakeField& other : m_fields)
        other.facts.isFocused = false;
    field(name).facts.isFocused = true;
    candidates = {element(name)};
    frontmost = field(name).facts.processID;
}

FakeField* FakeAccessibility::find(const AccessibleElement& element, const QString& call)
{
    if (beforeCall)
        beforeCall(call);
    const auto found = m_fields.find(element.objectPath);
    return found == m_fields.end() ? nullptr : &*found;
}

Accessibility::Reply<QList<AccessibleElement>> FakeAccessibility::focusedCandidates()
{
    if (beforeCall)
        beforeCall(QStringLiteral("focusedCandidates"));
    if (candidatesError)
        co_return *candidatesError;
    // A copy: GCC 12 moves from a member named in co_return.
    const QList<AccessibleElement> focused = candidates;
    co_return focused;
}

Accessibility::Reply<ElementFacts> FakeAccessibility::elementFacts(AccessibleElement element)
{
    const FakeField* field = find(element, QStringLiteral("elementFacts"));
    if (!field)
        co_return AccessibilityError::elementGone;
    const ElementFacts facts = field->facts;
    co_return facts;
}

Accessibility::Reply<qint32> FakeAccessibility::frontmostProcess()
{
    const qint32 process = frontmost;
    co_return process;
}

Accessibility::Reply<QString> FakeAccessibility::applicationName(qint32 processID)
{
    if (!applicationNames.contains(processID))
        co_return AccessibilityError::elementGone;
    const QString name = applicationNames.value(processID);
    co_return name;
}

Accessibility::Reply<TextState> FakeAccessibility::readText(AccessibleElement element)
{
    FakeField* field = find(element, QStringLiteral("readText"));
    if (!field)
        co_return AccessibilityError::elementGone;
    if (field->readError)
        co_return *field->readError;
    const QString path = element.objectPath;
    if (m_pendingWrite.contains(path) && ++m_readsSinceWrite[path] > field->readsBeforeWriteShows) {
        field->state = TextState{m_pendingWrite.take(path), 0, 0};
        field->state.selectionStart = field->state.text.size();
    }
    const TextState state = field->state;
    co_return state;
}

Accessibility::Reply<bool> FakeAccessibility::writeText(AccessibleElement element, QString text)
{
    FakeField* field = find(element, QStringLiteral("writeText"));
    if (!field)
        co_return AccessibilityError::elementGone;
    writes.append(text);
    if (field->writeError)
        co_return *field->writeError;
    switch (field->write) {
    case FakeField::Write::ignored:
        co_return true;
    case FakeField::Write::refused:
        co_return false;
    case FakeField::Write::truncates:
        text = text.left(field->maxLength);
        break;
    case FakeField::Write::applies:
        break;
    }
    m_pendingWrite.insert(element.objectPath, text);
    m_readsSinceWrite.insert(element.objectPath, 0);
    if (field->readsBeforeWriteShows == 0) {
        field->state = TextState{m_pendingWrite.take(element.objectPath), text.size(), 0};
    }
    co_return true;
}

QCoro::Task<Result<void, AccessibilityError>> FakeAccessibility::setCaret(AccessibleElement element,
                                                                        qsizetype utf16Offset)
{
    FakeField* field = find(element, QStringLiteral("setCaret"));
    if (!field)
        co_return AccessibilityError::elementGone;
    carets.append(utf16Offset);
    field->state.selectionStart = utf16Offset;
    field->state.selectionLength = 0;
    co_return {};
}

QCoro::Task<TypingReadiness> FakeAccessibility::typingReadiness()
{
    co_return readiness;
}

void FakeAccessibility::deliverToFocus(const QString& text)
{
    for (FakeField& field : m_fields) {
        if (field.facts.isFocused && field.acceptsTyping)
            replaceSelection(field.state, text);
    }
}

QCoro::Task<Result<void, AccessibilityError>> FakeAccessibility::typeText(QString piece)
{
    if (beforeCall)
        beforeCall(QStringLiteral("typeText"));
    if (readiness == TypingReadiness::unavailable)
        co_return AccessibilityError::busUnavailable;
    typedPieces.append(piece);
    // Keys reach whichever field has the focus, as on a real keyboard.
    const bool ascii = piece.front().unicode() < 0x80;
    for (FakeField& field : m_fields) {
        if (!field.facts.isFocused || !field.acceptsTyping)
            continue;
        if (piece == QLatin1String("\b")) {
            TextState& state = field.state;
            if (state.selectionLength == 0 && state.selectionStart > 0) {
                const bool pair = state.selectionStart > 1 && state.text[state.selectionStart - 1].isLowSurrogate();
                state.selectionStart -= pair ? 2 : 1;
                state.selectionLength = pair ? 2 : 1;
            }
            replaceSelection(state, QString());
            continue;
        }
        if (!ascii && field.droppedNonAsciiKeys > 0) {
            --field.droppedNonAsciiKeys;
            continue;
        }
        if (!ascii && field.mistypedNonAsciiKeys > 0) {
            --field.mistypedNonAsciiKeys;
            replaceSelection(field.state, QStringLiteral("ß"));
            continue;
        }
        QString shown = piece;
        if (field.typedSpacesShowAsNoBreak)
            shown.replace(QLatin1Char(' '), QChar(QChar::Nbsp));
        replaceSelection(field.state, shown);
    }
    co_return {};
}

} // namespace quillvane::testing
