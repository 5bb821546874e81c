#pragma once

#include "longform/RecordPermission.h"

#include <memory>

namespace quillvane {

class PulseAudioConnection;

// Recording is permitted while the audio server accepts a record stream from us: it
// is denied when the server refuses, and unavailable when there is no server. There
// is no prompt: asking again looks again.
class PulseAudioRecordPermission final : public RecordPermission {
public:
    explicit PulseAudioRecordPermission(std::shared_ptr<PulseAudioConnection> server)
        : m_server(std::move(server))
    {
    }

    QCoro::Task<State> recordPermission() override;
    QCoro::Task<bool> requestRecordPermission() override;

private:
    std::shared_ptr<PulseAudioConnection> m_server;
};

} // namespace quillvane
