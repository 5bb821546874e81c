#pragma once

#include "core/Result.h"
#include "engine/audio/WhisperAudioChunk.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <coroutine>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

namespace quillvane {

enum class LongFormAudioChunkerError {
    invalidConfiguration,
    alreadyFinished,
};

// Fixed English text, not localised.
[[nodiscard]] QString description(LongFormAudioChunkerError error);

// A chunk consumer is called with each chunk and is awaited before the chunker goes
// on: QCoro::Task<std::optional<E>> (WhisperAudioChunk), empty on success, else the
// consumer's own error E, which reaches the chunker's caller unchanged.
template <typename Consumer>
using ChunkConsumerErrorOf =
    typename std::invoke_result_t<Consumer&, WhisperAudioChunk>::value_type::value_type;

template <typename ConsumerError>
using ChunkerFailure = std::variant<LongFormAudioChunkerError, ConsumerError>;

// What an operation of the chunker ends with: empty on success.
template <typename ConsumerError>
using ChunkerOutcome = std::optional<ChunkerFailure<ConsumerError>>;

// The awaitable that an operation returns; co_await it where it is made (or moved),
// once. Appending that fills no chunk completes on the spot, without a coroutine frame,
// so the steady stream of small blocks costs no allocation; only a chunk on its way to
// the consumer runs as a task.
template <typename ConsumerError>
class [[nodiscard]] ChunkerOperation {
public:
    using Outcome = ChunkerOutcome<ConsumerError>;

    explicit ChunkerOperation(Outcome settled) : m_settled(std::move(settled)) {}
    explicit ChunkerOperation(QCoro::Task<Outcome> emitting)
        : m_emitting(std::move(emitting)), m_isEmitting(true)
    {
    }

    bool await_ready() const noexcept { return m_emitting.isReady(); }
    void await_suspend(std::coroutine_handle<> awaiting) noexcept
    {
        m_emitting.operator co_await().await_suspend(awaiting);
    }
    [[nodiscard]] Outcome await_resume()
    {
        if (!m_isEmitting) {
            return std::move(m_settled);
        }
        return m_emitting.operator co_await().await_resume();
    }

private:
    Outcome m_settled;
    QCoro::Task<Outcome> m_emitting;
    bool m_isEmitting = false;
};

// Cuts an unbounded stream of recognition samples into consecutive chunks of a fixed
// length and hands each to an asynchronous consumer, strictly in order and one at a
// time. Owned by one task: while an operation is being awaited, the owner starts no
// other operation, keeps the chunker where it is and keeps the appended samples alive.
class LongFormAudioChunker {
public:
    // Fails with invalidConfiguration unless the duration is finite, positive and
    // rounds to a sample count the buffer can hold.
    [[nodiscard]] static Result<LongFormAudioChunker, LongFormAudioChunkerError> create(
        double chunkDuration);

    // Adds the samples and hands out every chunk that fills up.
    template <typename Consumer>
    ChunkerOperation<ChunkConsumerErrorOf<Consumer>> append(std::span<const float> samples,
                                                            Consumer consumer);
    // Hands out the buffered samples, if any, as a non-final chunk; the next full chunk
    // counts from here.
    template <typename Consumer>
    ChunkerOperation<ChunkConsumerErrorOf<Consumer>> flush(Consumer consumer);
    // Ends the stream and hands out the buffered samples, if any, as the final chunk.
    template <typename Consumer>
    ChunkerOperation<ChunkConsumerErrorOf<Consumer>> finish(Consumer consumer);

    [[nodiscard]] double chunkDuration() const { return m_chunkDuration; }
    [[nodiscard]] std::int64_t chunkSampleCount() const { return m_chunkSampleCount; }
    [[nodiscard]] std::span<const float> bufferedSamples() const { return m_buffer; }
    [[nodiscard]] double bufferedDuration() const;
    [[nodiscard]] std::int64_t nextSequence() const { return m_nextSequence; }
    [[nodiscard]] bool isFinished() const { return m_isFinished; }

private:
    LongFormAudioChunker(double chunkDuration, std::int64_t chunkSampleCount);

    // Copies as many samples as fit before the buffer is full; returns how many.
    std::size_t fill(std::span<const float> samples);
    [[nodiscard]] bool isBufferFull() const;
    [[nodiscard]] WhisperAudioChunk copyChunk(bool isFinal) const;
    void chunkDelivered();
    void deliveryFailed();

    template <typename Consumer>
    QCoro::Task<ChunkerOutcome<ChunkConsumerErrorOf<Consumer>>> deliver(
        bool isFinal, std::span<const float> rest, Consumer consumer);

    double m_chunkDuration = 0;
    std::int64_t m_chunkSampleCount = 0;
    std::vector<float> m_buffer;
    std::int64_t m_nextSequence = 0;
    bool m_isFinished = false;
};

template <typename Consumer>
ChunkerOperation<ChunkConsumerErrorOf<Consumer>> LongFormAudioChunker::append(
    std::span<const float> samples, Consumer consumer)
{
    using Operation = ChunkerOperation<ChunkConsumerErrorOf<Consumer>>;
    if (m_isFinished) {
        return Operation(LongFormAudioChunkerError::alreadyFinished);
    }
    const std::size_t taken = fill(samples);
    if (!isBufferFull()) {
        return Operation(std::nullopt);
    }
    return Operation(deliver(false, samples.subspan(taken), std::move(consumer)));
}

template <typename Consumer>
ChunkerOperation<ChunkConsumerErrorOf<Consumer>> LongFormAudioChunker::flush(Consumer consumer)
{
    using Operation = ChunkerOperation<ChunkConsumerErrorOf<Consumer>>;
    if (m_isFinished) {
        return Operation(LongFormAudioChunkerError::alreadyFinished);
    }
    if (m_buffer.empty()) {
        return Operation(std::nullopt);
    }
    return Operation(deliver(false, {}, std::move(consumer)));
}

template <typename Consumer>
ChunkerOperation<ChunkConsumerErrorOf<Consumer>> LongFormAudioChunker::finish(Consumer consumer)
{
    using Operation = ChunkerOperation<ChunkConsumerErrorOf<Consumer>>;
    if (m_isFinished) {
        return Operation(LongFormAudioChunkerError::alreadyFinished);
    }
    m_isFinished = true;
    if (m_buffer.empty()) {
        return Operation(std::nullopt);
    }
    return Operation(deliver(true, {}, std::move(consumer)));
}

// Hands the buffer to the consumer, then goes on filling it from the rest of the
// appended samples and handing it out for as long as it fills up.
template <typename Consumer>
QCoro::Task<ChunkerOutcome<ChunkConsumerErrorOf<Consumer>>> LongFormAudioChunker::deliver(
    bool isFinal, std::span<const float> rest, Consumer consumer)
{
    using ConsumerError = ChunkConsumerErrorOf<Consumer>;
    static_assert(!std::is_same_v<ConsumerError, LongFormAudioChunkerError>,
                  "a consumer error must be told apart from the chunker's own");
    do {
        std::optional<ConsumerError> consumerError = co_await consumer(copyChunk(isFinal));
        if (consumerError) {
            deliveryFailed();
            co_return ChunkerFailure<ConsumerError>(std::in_place_index<1>,
                                                    std::move(*consumerError));
        }
        chunkDelivered();
        rest = rest.subspan(fill(rest));
    } while (isBufferFull());
    co_return std::nullopt;
}

} // namespace quillvane
