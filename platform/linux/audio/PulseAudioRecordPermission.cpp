#include "platform/linux/audio/PulseAudioRecordPermission.h"

#include "platform/linux/audio/PulseAudioLongFormRecording.h"

namespace quillvane {
namespace {

class IgnoredAudio final : public RecordStreamReceiver {
public:
    void audioReceived(RecordSource, std::span<const float>, double) override {}
    void recordingFailed(const RecordStreamError&) override {}
};

} // namespace

QCoro::Task<RecordPermission::State> PulseAudioRecordPermission::recordPermission()
{
    IgnoredAudio receiver;
    PulseAudioLongFormRecording probe(m_server);
    auto opening = probe.open({RecordSource::microphone}, receiver);
    const Result<void, RecordStreamError> opened = co_await opening;
    auto closing = probe.close();
    co_await closing;
    if (opened)
        co_return State::granted;
    switch (opened.error().failure) {
    case RecordStreamFailure::refused:
        co_return State::denied;
    case RecordStreamFailure::serverUnavailable:
        co_return State::unavailable;
    default:
        // A server that takes streams but has no microphone has not refused: starting
        // the recording says what is missing.
        co_return State::granted;
    }
}

QCoro::Task<bool> PulseAudioRecordPermission::requestRecordPermission()
{
    auto reading = recordPermission();
    co_return co_await reading == State::granted;
}

} // namespace quillvane
