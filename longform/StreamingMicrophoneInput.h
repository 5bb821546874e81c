#pragma once

#include "longform/InputEventDelivery.h"
#include "longform/LongFormAudioInput.h"
#include "longform/RecordStream.h"

#include <memory>
#include <mutex>
#include <vector>

namespace quillvane {

// The long-form recording's microphone alone: the default source, as events of 100 ms
// whatever sizes the server hands in, so that the stream's bound always holds the
// same stretch of audio.
class StreamingMicrophoneInput final : public LongFormAudioInput, private RecordStreamReceiver {
public:
    static constexpr std::size_t eventSampleCount = 1600;

    explicit StreamingMicrophoneInput(RecordStreamFactory& factory) : m_factory(factory) {}
    ~StreamingMicrophoneInput() override;

    QCoro::Task<Result<LongFormAudioStream, LongFormInputError>> start() override;
    QCoro::Task<Result<void, LongFormInputError>> pause() override;
    QCoro::Task<Result<void, LongFormInputError>> resume() override;
    QCoro::Task<> stop() override;

private:
    void audioReceived(RecordSource source, std::span<const float> samples, double presentationSeconds) override;
    void recordingFailed(const RecordStreamError& error) override;

    // Runs under m_lock and returns false once the stream has ended.
    bool deliverPendingLocked();

    RecordStreamFactory& m_factory;
    // Guards the delivery and the samples not yet delivered, which the audio thread
    // and the main thread share.
    std::mutex m_lock;
    InputEventDelivery m_delivery{StreamingMicrophoneError::processingFellBehind};
    std::vector<float> m_pending;
    bool m_isPaused = false;
    // Shared with the tasks that await it, so that a stop during a start leaves it alive.
    std::shared_ptr<RecordStream> m_recordStream;
};

} // namespace quillvane
