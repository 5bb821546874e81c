#pragma once

#include "dictation/Accessibility.h"

#include <QHash>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillvane::testing {

// One text field of a scripted application.
struct FakeField {
    enum class Write {
        applies,   // the text is replaced and the application says so
        ignored,   // the application says yes and changes nothing (seen in GTK)
        refused,   // the application says no and changes nothing
        truncates, // only the first maxLength units are kept (a field with a maximum length)
    };

    ElementFacts facts;
    TextState state;
    Write write = Write::applies;
    qsizetype maxLength = 0;
    bool acceptsTyping = true;
    // Typed characters outside ASCII that never arrive, as when the application reads
    // the key before the registry's new key map.
    int droppedNonAsciiKeys = 0;
    // Typed characters outside ASCII that arrive as "ß", as when the application reads
    // the key with the key map before the registry's new one.
    int mistypedNonAsciiKeys = 0;
    // Typed spaces show as no-break spaces, as a web page's contenteditable keeps them.
    bool typedSpacesShowAsNoBreak = false;
    // An applied write shows only after this many reads (0: at once).
    int readsBeforeWriteShows = 0;
    std::optional<AccessibilityError> readError;
    std::optional<AccessibilityError> writeError;
};

// A scripted accessibility bus: fields by object path, the focus, the frontmost
// process and the keyboard, with a record of what the insertion did to them.
class FakeAccessibility final : public Accessibility {
public:
    static AccessibleElement element(const QString& name);
    FakeField& field(const QString& name);
    void focus(const QString& name); // also makes its process frontmost

    Reply<QList<AccessibleElement>> focusedCandidates() override;
    Reply<ElementFacts> elementFacts(AccessibleElement element) override;
    Reply<qint32> frontmostProcess() override;
    Reply<QString> applicationName(qint32 processID) override;
    Reply<TextState> readText(AccessibleElement element) override;
    Reply<bool> writeText(AccessibleElement element, QString text) override;
    QCoro::Task<Result<void, AccessibilityError>> setCaret(AccessibleElement element, qsizetype utf16Offset) override;
    QCoro::Task<TypingReadiness> typingReadiness() override;
    QCoro::Task<Result<void, AccessibilityError>> typeText(QString piece) override;

    // Puts text into the focused field where it takes typing, as a compositor's input
    // method or virtual keyboard would, whatever the bus's readiness.
    void deliverToFocus(const QString& text);

    QList<AccessibleElement> candidates;
    std::optional<AccessibilityError> candidatesError;
    qint32 frontmost = 0;
    QHash<qint32, QString> applicationNames;
    TypingReadiness readiness = TypingReadiness::ready;
    // Runs before every call that reaches a field; tests change the scene from it.
    std::function<void(const QString& call)> beforeCall;

    QStringList writes;
    QStringList typedPieces;
    QList<qsizetype> carets;

private:
    FakeField* find(const AccessibleElement& element, const QString& call);

    QHash<QString, FakeField> m_fields;
    QHash<QString, int> m_readsSinceWrite;
    QHash<QString, QString> m_pendingWrite;
};

} // namespace quillvane::testing
