#pragma once

#include "engine/audio/ResampledAudioClock.h"
#include "engine/audio/SynchronizedAudioMixer.h"
#include "longform/InputEventDelivery.h"
#include "longform/LongFormAudioInput.h"
#include "longform/RecordStream.h"

#include <memory>
#include <mutex>
#include <optional>

namespace quillvane {

// The long-form recording's microphone mixed with the computer's own audio: the
// default source and the default sink's monitor, recorded together, placed on one
// timeline by a clock each and averaged by the mixer. Each epoch, from a start or
// resume to the next pause or stop, has fresh clocks and a fresh mixer.
class ScreenCaptureAudioInput final : public LongFormAudioInput, private RecordStreamReceiver {
public:
    explicit ScreenCaptureAudioInput(RecordStreamFactory& factory) : m_factory(factory) {}
    ~ScreenCaptureAudioInput() override;

    QCoro::Task<Result<LongFormAudioStream, LongFormInputError>> start() override;
    QCoro::Task<Result<void, LongFormInputError>> pause() override;
    QCoro::Task<Result<void, LongFormInputError>> resume() override;
    QCoro::Task<> stop() override;

private:
    void audioReceived(RecordSource source, std::span<const float> samples, double presentationSeconds) override;
    void recordingFailed(const RecordStreamError& error) override;

    // These run under m_lock.
    void mixLocked(RecordSource source, std::span<const float> samples, double presentationSeconds);
    // Delivers the blocks of one mixer call as one event; false once the stream ended.
    bool deliverLocked(const AudioBlocks& blocks);
    void finishEpochLocked(bool endStream, std::optional<LongFormInputError> error);
    ResampledAudioClock& clockLocked(RecordSource source);

    RecordStreamFactory& m_factory;
    // Guards everything below but the record stream, which only the main thread touches.
    std::mutex m_lock;
    InputEventDelivery m_delivery{ScreenCaptureAudioError::processingFellBehind};
    ResampledAudioClock m_systemClock;
    ResampledAudioClock m_microphoneClock;
    SynchronizedAudioMixer m_mixer;
    bool m_isPaused = false;
    bool m_stopped = false;
    bool m_stopping = false;
    std::shared_ptr<RecordStream> m_recordStream;
};

} // namespace quillvane
