#include "dictation/FocusedTextInsertion.h"

#include "core/Localization.h"

namespace quillvane {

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
    case InsertionFailure::unverified:
        break;
    }
    return localized("ptt.status_insert_unverified");
}

} // namespace quillvane
