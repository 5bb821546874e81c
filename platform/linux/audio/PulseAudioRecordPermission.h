#pragma once

#include "longform/RecordPermission.h"

namespace quillvane {

// Recording is permitted while the audio server accepts a record stream from us: it
// is denied when the server refuses, and unavailable when there is no server. There
// is no prompt: asking again looks again.
class PulseAudioRecordPermission final : public RecordPermission {
public:
    QCoro::Task<State> recordPermission() override;
    QCoro::Task<bool> requestRecordPermission() override;
};

} // namespace quillvane
