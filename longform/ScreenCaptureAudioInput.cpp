#include "longform/ScreenCaptureAudioInput.h"

#include "engine/audio/RecognitionAudio.h"
#include "longform/StreamingMicrophoneInput.h"

#include <cmath>

namespace quillvane {
namespace {

LongFormInputError startError(const RecordStreamError& error)
{
    switch (error.failure) {
    case RecordStreamFailure::refused:
        return ScreenCaptureAudioError::permissionDenied;
    case RecordStreamFailure::noOutput:
        return ScreenCaptureAudioError::noDisplay;
    case RecordStreamFailure::noMicrophone:
        return StreamingMicrophoneError::couldNotPrepareInput;
    case RecordStreamFailure::interrupted:
        return StreamingMicrophoneError::interrupted;
    default:
        return LongFormInputError::audioServer(error.message);
    }
}

LongFormInputError runError(const RecordStreamError& error)
{
    if (error.failure == RecordStreamFailure::interrupted)
        return StreamingMicrophoneError::interrupted;
    return LongFormInputError::audioServer(error.message);
}

} // namespace

std::shared_ptr<LongFormAudioInput> RecordStreamInputFactory::makeInput(LongFormInputKind kind)
{
    if (kind == LongFormInputKind::microphoneAndSystemAudio)
        return std::make_shared<ScreenCaptureAudioInput>(m_recordStreams);
    return std::make_shared<StreamingMicrophoneInput>(m_recordStreams);
}

ScreenCaptureAudioInput::~ScreenCaptureAudioInput()
{
    // The record stream goes first, so no audio arrives while the rest is torn down.
    m_recordStream.reset();
}

QCoro::Task<Result<LongFormAudioStream, LongFormInputError>> ScreenCaptureAudioInput::start()
{
    auto [producer, stream] = LongFormAudioStream::make();
    {
        const std::lock_guard lock(m_lock);
        m_delivery.open(producer);
        m_stopped = false;
        m_stopping = false;
        m_isPaused = false;
        m_mixer = SynchronizedAudioMixer();
        m_systemClock = {};
        m_microphoneClock = {};
    }
    const std::shared_ptr<RecordStream> recordStream = m_factory.makeRecordStream();
    m_recordStream = recordStream;

    auto starting = openAndStart(*recordStream, {RecordSource::systemAudio, RecordSource::microphone}, *this);
    const Result<void, RecordStreamError> opened = co_await starting;
    if (!opened) {
        QCoro::Task<> undoing = stop();
        co_await undoing;
        co_return startError(opened.error());
    }
    co_return std::move(stream);
}

QCoro::Task<Result<void, LongFormInputError>> ScreenCaptureAudioInput::pause()
{
    const std::shared_ptr<RecordStream> recordStream = m_recordStream;
    if (!recordStream || m_isPaused)
        co_return {};
    auto stopping = recordStream->stop();
    const Result<void, RecordStreamError> stopped = co_await stopping;
    if (!stopped)
        co_return runError(stopped.error());
    const std::lock_guard lock(m_lock);
    finishEpochLocked(false, std::nullopt);
    co_return {};
}

QCoro::Task<Result<void, LongFormInputError>> ScreenCaptureAudioInput::resume()
{
    const std::shared_ptr<RecordStream> recordStream = m_recordStream;
    if (!recordStream)
        co_return {};
    {
        const std::lock_guard lock(m_lock);
        if (!m_isPaused || m_stopped || m_stopping)
            co_return {};
        m_isPaused = false;
    }
    auto starting = recordStream->start();
    const Result<void, RecordStreamError> started = co_await starting;
    if (!started)
        co_return runError(started.error());
    co_return {};
}

QCoro::Task<> ScreenCaptureAudioInput::stop()
{
    {
        const std::lock_guard lock(m_lock);
        if (m_stopped || m_stopping)
            co_return;
        m_stopping = true;
    }
    const std::shared_ptr<RecordStream> recordStream = std::exchange(m_recordStream, nullptr);
    if (!recordStream)
        co_return;
    std::optional<LongFormInputError> stopError;
    if (!m_isPaused) {
        auto stopping = recordStream->stop();
        const Result<void, RecordStreamError> stopped = co_await stopping;
        if (!stopped)
            stopError = runError(stopped.error());
    }
    {
        const std::lock_guard lock(m_lock);
        finishEpochLocked(true, stopError);
    }
    auto closing = recordStream->close();
    co_await closing;
}

void ScreenCaptureAudioInput::audioReceived(RecordSource source, std::span<const float> samples,
                                            double presentationSeconds)
{
    const std::lock_guard lock(m_lock);
    if (samples.empty())
        m_delivery.finish(ScreenCaptureAudioError::invalidAudioFormat);
    else if (!std::isfinite(presentationSeconds) || presentationSeconds < 0)
        m_delivery.finish(ScreenCaptureAudioError::invalidTimestamp);
    else
        mixLocked(source, samples, presentationSeconds);
}

void ScreenCaptureAudioInput::mixLocked(RecordSource source, std::span<const float> samples,
                                        double presentationSeconds)
{
    // Audio between epochs is dropped before it can anchor the next epoch's clock.
    if (m_stopped || m_isPaused || !m_delivery.isOpen())
        return;
    const auto count = std::int64_t(samples.size());
    const auto start = clockLocked(source).outputStartFrame(count, count, presentationSeconds,
                                                            double(recognitionSampleRate));
    if (!start) {
        m_delivery.finish(ScreenCaptureAudioError::sourcesOutOfSync);
        return;
    }
    const auto mixerSource = source == RecordSource::systemAudio ? SynchronizedAudioMixer::Source::system
                                                                 : SynchronizedAudioMixer::Source::microphone;
    const auto blocks = m_mixer.append(samples, start.value(), mixerSource);
    if (!blocks) {
        m_delivery.finish(ScreenCaptureAudioError::sourcesOutOfSync);
        return;
    }
    deliverLocked(blocks.value());
}

void ScreenCaptureAudioInput::recordingFailed(const RecordStreamError& error)
{
    // The mixer is not flushed: what it holds may be half of a stretch.
    const std::lock_guard lock(m_lock);
    m_delivery.finish(runError(error));
}

bool ScreenCaptureAudioInput::deliverLocked(const AudioBlocks& blocks)
{
    if (blocks.empty())
        return true;
    std::vector<float> event;
    event.reserve(blocks.size() * SynchronizedAudioMixer::blockSampleCount);
    for (const auto& block : blocks)
        event.insert(event.end(), block.begin(), block.end());
    return m_delivery.deliver(LongFormAudioEvent::ofSamples(std::move(event)));
}

void ScreenCaptureAudioInput::finishEpochLocked(bool endStream, std::optional<LongFormInputError> error)
{
    const auto rest = m_mixer.finish();
    if (!rest)
        error = ScreenCaptureAudioError::sourcesOutOfSync;
    else if (m_delivery.isOpen() && !deliverLocked(rest.value()))
        error = ScreenCaptureAudioError::processingFellBehind;
    m_mixer = SynchronizedAudioMixer();
    m_systemClock = {};
    m_microphoneClock = {};
    m_isPaused = !endStream;
    if (!endStream && !error) {
        if (!m_delivery.isOpen() || m_delivery.deliver(LongFormAudioEvent::checkpoint()))
            return;
        // The stream ended at the checkpoint: the delivery has finished it.
    }
    m_stopped = true;
    m_delivery.finish(error);
}

ResampledAudioClock& ScreenCaptureAudioInput::clockLocked(RecordSource source)
{
    return source == RecordSource::systemAudio ? m_systemClock : m_microphoneClock;
}

} // namespace quillvane
