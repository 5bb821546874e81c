#pragma once

#include "dictation/MicrophonePermission.h"

#include <memory>

namespace quillvane {

class PulseAudioConnection;

// The microphone permission as a Linux desktop has it: granted while the audio server
// accepts this client, denied when it refuses it, unavailable when no server answers.
// Asking connects again; nothing prompts the user.
class PulseAudioMicrophonePermission : public MicrophonePermission {
public:
    explicit PulseAudioMicrophonePermission(std::shared_ptr<PulseAudioConnection> connection);

    State recordPermission() const override;
    QCoro::Task<bool> requestRecordPermission() override;

private:
    std::shared_ptr<PulseAudioConnection> m_connection;
};

} // namespace quillvane
