#pragma once

namespace quillvane {

class CaptureActivityCoordinator;

// Work that an update installation must not destroy, as each controller reports it.
class PushToTalkWork {
public:
    virtual ~PushToTalkWork() = default;
    // Capturing, finalising or recovering; an unsaved, uncopied, uninserted finished
    // text; an uncopied preserved transcript; or kept audio awaiting a retry.
    virtual bool hasUnresolvedDictationWork() const = 0;
};

class LongFormWork {
public:
    virtual ~LongFormWork() = default;
    virtual bool isActive() const = 0;
    virtual bool isSystemCaptureTransitioning() const = 0;
    // A transcript with text that is not already saved unchanged in the history.
    virtual bool hasUnsavedTranscript() const = 0;
};

// Any missing participant counts as unresolved work, so an update never runs on a
// half-built or half-destroyed application.
bool hasUnresolvedWork(const PushToTalkWork* pushToTalk, const LongFormWork* longForm,
                       const CaptureActivityCoordinator* coordinator, bool anyWindowHasSheet);

} // namespace quillvane
