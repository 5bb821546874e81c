#include "dictation/PTTCapsuleState.h"

namespace quillvane {

namespace {

using namespace std::chrono_literals;

struct CapsuleStateTexts {
    const char* title;
    const char* detail;
    std::optional<std::chrono::milliseconds> fadeDelay;
    const char* refusalStatus = nullptr;
};

// In the enumeration's order.
constexpr CapsuleStateTexts kStates[] = {
    {"ptt.capsule_recording", "ptt.capsule_recording_detail", std::nullopt},
    {"ptt.capsule_finalizing", nullptr, std::nullopt},
    {"ptt.capsule_saved", nullptr, 2s},
    {"ptt.capsule_no_speech", nullptr, 4s},
    {"ptt.capsule_no_audio", nullptr, 2s},
    {"ptt.capsule_recognition_failure", "ptt.capsule_recognition_detail", 4s},
    {"ptt.capsule_insertion_failure", "ptt.capsule_insertion_detail", 4s},
    {"ptt.capsule_capture_failure", nullptr, 4s},
    {"ptt.capsule_microphone_unavailable", "ptt.capsule_microphone_detail", 4s, "ptt.status_microphone_unavailable"},
    {"ptt.capsule_no_microphone", "ptt.capsule_no_microphone_detail", 4s, "ptt.status_no_microphone"},
    {"ptt.capsule_model_loading", "ptt.capsule_model_loading_detail", 4s, "ptt.status_model_not_ready"},
    {"ptt.capsule_model_unavailable", "ptt.capsule_model_unavailable_detail", 4s, "ptt.status_model_missing"},
    {"ptt.capsule_capture_busy", "ptt.capsule_capture_busy_detail", 4s, "ptt.status_capture_busy"},
    {"ptt.capsule_recovery_pending", "ptt.capsule_recovery_pending_detail", 4s, "ptt.status_resolve_recovery"},
};

const CapsuleStateTexts& entry(PTTCapsuleState state)
{
    return kStates[static_cast<int>(state)];
}

} // namespace

const char* capsuleTitleKey(PTTCapsuleState state)
{
    return entry(state).title;
}

const char* capsuleDetailKey(PTTCapsuleState state)
{
    return entry(state).detail;
}

std::optional<std::chrono::milliseconds> capsuleFadeDelay(PTTCapsuleState state)
{
    return entry(state).fadeDelay;
}

const char* refusalStatusKey(PTTCapsuleState state)
{
    return entry(state).refusalStatus;
}

bool controllerClearsCapsuleState(PTTCapsuleState state)
{
    return state == PTTCapsuleState::noAudio || state == PTTCapsuleState::insertionFailure || isRefusedPress(state);
}

bool isRefusedPress(PTTCapsuleState state)
{
    switch (state) {
    case PTTCapsuleState::noMicrophone:
    case PTTCapsuleState::modelLoading:
    case PTTCapsuleState::modelUnavailable:
    case PTTCapsuleState::captureBusy:
    case PTTCapsuleState::recoveryPending:
        return true;
    default:
        return false;
    }
}

bool isActiveCapsuleLayout(PTTCapsuleState state)
{
    return state == PTTCapsuleState::recording || state == PTTCapsuleState::finalizing;
}

} // namespace quillvane
