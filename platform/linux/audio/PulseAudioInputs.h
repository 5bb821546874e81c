#pragma once

#include "dictation/MicrophoneInputs.h"

#include <memory>

namespace quillvane {

class PulseAudioConnection;
struct PulseAudioSourceList;

// The audio server's microphones, followed as sources come and go and the defaults
// change, for as long as the connection lasts; refresh connects again.
class PulseAudioInputs : public MicrophoneInputs {
    Q_OBJECT

public:
    explicit PulseAudioInputs(std::shared_ptr<PulseAudioConnection> connection, QObject* parent = nullptr);
    ~PulseAudioInputs() override;

    std::optional<QList<MicrophoneInput>> inputs() const override { return m_inputs; }
    void refresh() override;

private:
    // On the connection's event thread.
    void serverChanged();
    void apply(std::optional<QList<MicrophoneInput>> inputs);

    std::shared_ptr<PulseAudioConnection> m_connection;
    std::optional<QList<MicrophoneInput>> m_inputs;
};

} // namespace quillvane
