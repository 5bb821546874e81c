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
        // A key press that cannot record says why where the user is.
        noMicrophone,
        modelLoading,
        modelUnavailable,
        captureBusy,
        recoveryPending,
    };
    Q_ENUM(State)
};
using PTTCapsuleState = PTTCapsule::State;

// The localisation key of the state's title, also the tray's title for it.
const char* capsuleTitleKey(PTTCapsuleState state);
// The key of the line under the title; null for states without one.
const char* capsuleDetailKey(PTTCapsuleState state);
// The status line of a key press refused with the state; null for states that are no
// refusal.
const char* refusalStatusKey(PTTCapsuleState state);
// How long a result stays on screen before the capsule fades; none for states that
// stay until the next one. The controller forgets noAudio, insertionFailure and the
// refused presses after the same delay.
std::optional<std::chrono::milliseconds> capsuleFadeDelay(PTTCapsuleState state);
bool controllerClearsCapsuleState(PTTCapsuleState state);
// A key press that could not record for a reason that goes by itself or is dealt with
// in the window: nothing of it is kept, and the state is forgotten with its capsule.
bool isRefusedPress(PTTCapsuleState state);
// recording and finalizing show the compact pill; the others a result card.
bool isActiveCapsuleLayout(PTTCapsuleState state);

} // namespace quillvane
