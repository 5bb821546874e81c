#pragma once

#include <QObject>

#include <chrono>
#include <optional>

namespace quillvane {

// What the capsule overlay and the tray show about the current dictation. A gadget
// only so that the screens can name the states.
class PTTCapsule {
    Q_GADGET

public:
    enum class State {
        recording,
        finalizing,
        savedToHistory,
        noSpeech,
        noAudio,
        recognitionFailure,
        insertionFailure,
        captureFailure,
        microphoneUnavailable,
    };
    Q_ENUM(State)
};
using PTTCapsuleState = PTTCapsule::State;

// The localisation key of the state's title, also the tray's title for it.
const char* capsuleTitleKey(PTTCapsuleState state);
// The key of the line under the title; null for states without one.
const char* capsuleDetailKey(PTTCapsuleState state);
// How long a result stays on screen before the capsule fades; none for states that
// stay until the next one. The controller forgets noAudio and insertionFailure after
// the same delay.
std::optional<std::chrono::milliseconds> capsuleFadeDelay(PTTCapsuleState state);
bool controllerClearsCapsuleState(PTTCapsuleState state);
// recording and finalizing show the compact pill; the others a result card.
bool isActiveCapsuleLayout(PTTCapsuleState state);

} // namespace quillvane
