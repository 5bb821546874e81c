#include "dictation/PTTCapsuleState.h"

namespace quillvane {

namespace {

using namespace std::chrono_literals;

struct CapsuleStateTexts {
    const char* title;
    const char* detail;
    std::optional<std::chrono::milliseconds> fadeDelay;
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
    {"ptt.capsule_microphone_unavailable", "ptt.capsule_microphone_detail", std::nullopt},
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

bool controllerClearsCapsuleState(PTTCapsuleState state)
{
    return state == PTTCapsuleState::noAudio || state == PTTCapsuleState::insertionFailure;
}

bool isActiveCapsuleLayout(PTTCapsuleState state)
{
    return state == PTTCapsuleState::recording || state == PTTCapsuleState::finalizing;
}

} // namespace quillvane
