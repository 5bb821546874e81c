#include "dictation/FocusedTextInsertion.h"

#include "core/Localization.h"

namespace quillvane {

namespace {

QString typingRefusalStatus(FocusTypingRefusal refusal, const QString& desktop)
{
    const QString named = desktop.isEmpty() ? localized("ptt.typing_unnamed_desktop") : desktop;
    switch (refusal) {
    case FocusTypingRefusal::noCompositor:
        return localized("ptt.status_typing_no_compositor");
    case FocusTypingRefusal::seatTaken:
        return localized("ptt.status_typing_seat_taken").arg(named);
    case FocusTypingRefusal::noTextInput:
        return localized("ptt.status_typing_no_text_input").arg(named);
    case FocusTypingRefusal::notOffered:
        break;
    }
    // GNOME has no way for applications to type, and no setting that adds one.
    if (desktop == QLatin1String("GNOME"))
        return localized("ptt.status_typing_not_offered_gnome");
    return localized("ptt.status_typing_not_offered").arg(named);
}

} // namespace

QString insertionFailureStatus(const InsertionOutcome& outcome)
{
    switch (outcome.failure) {
    case InsertionFailure::focusChanged:
        return localized("ptt.status_focus_changed");
    case InsertionFailure::targetUnreadable:
        return localized("ptt.status_target_unreadable");
    case InsertionFailure::targetChangedSinceAttempt:
        return localized("ptt.status_target_changed_since_attempt");
    case InsertionFailure::writeError:
        return localized("ptt.status_insert_error").arg(outcome.errorCode);
    case InsertionFailure::cannotType:
        return typingRefusalStatus(outcome.typingRefusal, outcome.desktop);
    case InsertionFailure::unverified:
        break;
    }
    return localized("ptt.status_insert_unverified");
}

} // namespace quillvane
