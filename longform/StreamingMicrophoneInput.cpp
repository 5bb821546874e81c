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
        m_delivery.open(producer);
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
    if (deliverPendingLocked())
        m_delivery.deliver(LongFormAudioEvent::checkpoint());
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
    if (deliverPendingLocked())
        m_delivery.finish();
}

void StreamingMicrophoneInput::audioReceived(RecordSource, std::span<const float> samples, double)
{
    const std::lock_guard lock(m_lock);
    while (m_delivery.isOpen() && !samples.empty()) {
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
    m_delivery.finish(runError(error));
    m_pending.clear();
}

bool StreamingMicrophoneInput::deliverPendingLocked()
{
    if (m_pending.empty())
        return m_delivery.isOpen();
    std::vector<float> block = std::exchange(m_pending, {});
    m_pending.reserve(eventSampleCount);
    return m_delivery.deliver(LongFormAudioEvent::ofSamples(std::move(block)));
}

} // namespace quillvane
