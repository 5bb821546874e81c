#include "core/UnresolvedWork.h"

#include "core/CaptureActivityCoordinator.h"

namespace quillvane {

bool hasUnresolvedWork(const PushToTalkWork* pushToTalk, const LongFormWork* longForm,
                       const CaptureActivityCoordinator* coordinator, bool anyWindowHasSheet)
{
    if (!pushToTalk || !longForm || !coordinator)
        return true;
    return coordinator->owner().has_value()
        || pushToTalk->hasUnresolvedDictationWork()
        || longForm->isActive()
        || longForm->isSystemCaptureTransitioning()
        || longForm->hasUnsavedTranscript()
        || anyWindowHasSheet;
}

} // namespace quillvane
