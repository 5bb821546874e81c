#include "longform/StreamingMicrophoneInput.h"

#include <algorithm>

namespace quillvane {
namespace {

LongFormInputError startError(const RecordStreamError& error)
{
    if (error.failure == RecordStreamFailure::noMicrophone)
        return StreamingMicrophoneError::couldNotPrepareInput;
    if (error.failure == RecordStreamFailure::interrupted)
        return StreamingMicrophoneError::interrupted;
    return LongFormInputError::audioServer(error.message);
}

LongFormInputError runError(const RecordStreamError& error)
{
    switch (error.failure) {
    case RecordStreamFailure::interrupted:
    case RecordStreamFailure::noMicrophone:
        return StreamingMicrophoneError::interrupted;
    default:
        return LongFormInputError::audioServer(error.message);
    }
}

} // namespace

StreamingMicrophoneInput::~StreamingMicrophoneInput()
{
    // The record stream goes first, so no audio arrives while the rest is torn down.
    m_recordStream.reset();
}

QCoro::Task<Result<LongFormAudioStream, LongFormInputError>> StreamingMicrophoneInput::start()
{
    QCoro::Task<> stopping = stop(); // a second start ends the previous stream normally
    co_await stopping;

    auto [producer, stream] = LongFormAudioStream::make();
    {
        const std::lock_guard lock(m_lock);
        m_producer = producer;
        m_pending.clear();
        m_pending.reserve(eventSampleCount);
        m_isPaused = false;
    }
    const std::shared_ptr<RecordStream> recordStream = m_factory.makeRecordStream();
    m_recordStream = recordStream;

    auto starting = openAndStart(*recordStream, {RecordSource::microphone}, *this);
    const Result<void, RecordStreamError> opened = co_await starting;
    if (!opened) {
        QCoro::Task<> undoing = stop();
        co_await undoing;
        co_return startError(opened.error());
    }
    co_return std::move(stream);
}

QCoro::Task<Result<void, LongFormInputError>> StreamingMicrophoneInput::pause()
{
    const std::shared_ptr<RecordStream> recordStream = m_recordStream;
    if (!recordStream)
        co_return {};
    auto stopping = recordStream->stop();
    const Result<void, RecordStreamError> stopped = co_await stopping;
    if (!stopped)
        co_return runError(stopped.error());
    const std::lock_guard lock(m_lock);
    m_isPaused = true;
    if (m_producer && deliverPendingLocked())
        deliverLocked(LongFormAudioEvent::checkpoint());
    co_return {};
}

QCoro::Task<Result<void, LongFormInputError>> StreamingMicrophoneInput::resume()
{
    const std::shared_ptr<RecordStream> recordStream = m_recordStream;
    if (!recordStream)
        co_return {};
    auto starting = recordStream->start();
    const Result<void, RecordStreamError> started = co_await starting;
    if (!started)
        co_return runError(started.error());
    const std::lock_guard lock(m_lock);
    m_isPaused = false;
    co_return {};
}

QCoro::Task<> StreamingMicrophoneInput::stop()
{
    const std::shared_ptr<RecordStream> recordStream = std::exchange(m_recordStream, nullptr);
    if (recordStream) {
        if (!m_isPaused) {
            // Stopping first hands over what the server holds, so a stop loses no audio.
            auto stopping = recordStream->stop();
            (void)co_await stopping;
        }
        auto closing = recordStream->close();
        co_await closing;
    }
    const std::lock_guard lock(m_lock);
    m_isPaused = false;
    if (m_producer && deliverPendingLocked()) {
        m_producer->finish();
        m_producer.reset();
    }
}

void StreamingMicrophoneInput::audioReceived(RecordSource, std::span<const float> samples, double)
{
    const std::lock_guard lock(m_lock);
    while (m_producer && !samples.empty()) {
        const std::size_t take = std::min(eventSampleCount - m_pending.size(), samples.size());
        m_pending.insert(m_pending.end(), samples.begin(), samples.begin() + std::ptrdiff_t(take));
        samples = samples.subspan(take);
        if (m_pending.size() == eventSampleCount)
            deliverPendingLocked();
    }
}

void StreamingMicrophoneInput::recordingFailed(const RecordStreamError& error)
{
    const std::lock_guard lock(m_lock);
    failLocked(runError(error));
}

bool StreamingMicrophoneInput::deliverPendingLocked()
{
    if (m_pending.empty())
        return true;
    std::vector<float> block = std::exchange(m_pending, {});
    m_pending.reserve(eventSampleCount);
    return deliverLocked(LongFormAudioEvent::ofSamples(std::move(block)));
}

bool StreamingMicrophoneInput::deliverLocked(LongFormAudioEvent event)
{
    switch (m_producer->yield(std::move(event))) {
    case LongFormAudioProducer::YieldResult::enqueued:
        return true;
    case LongFormAudioProducer::YieldResult::dropped:
        failLocked(StreamingMicrophoneError::processingFellBehind);
        return false;
    case LongFormAudioProducer::YieldResult::terminated:
        m_producer.reset();
        return false;
    }
    return false;
}

void StreamingMicrophoneInput::failLocked(const LongFormInputError& error)
{
    if (!m_producer)
        return;
    m_producer->finish(error);
    m_producer.reset();
    m_pending.clear();
}

} // namespace quillvane
