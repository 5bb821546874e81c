#pragma once

#include "core/Result.h"
#include "longform/LongFormAudioEvent.h"
#include "longform/LongFormInputError.h"

#include <coroutine>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

class QObject;

namespace quillvane {

// What the consumer receives: an event; no event, when the input ended the stream
// normally; or the error the input ended it with. The end comes only after every
// event that was waiting, and repeats on every later call.
using LongFormStreamItem = Result<std::optional<LongFormAudioEvent>, LongFormInputError>;

namespace longform_stream {
struct Channel;
}

// The producer end of a long-form audio stream: usable from any thread, never blocks.
class LongFormAudioProducer {
public:
    enum class YieldResult {
        enqueued,
        dropped,    // LongFormAudioStream::capacity events were already waiting
        terminated, // the stream was finished, or its consumer is gone
    };

    YieldResult yield(LongFormAudioEvent event) const;
    // Ends the stream after the waiting events; only the first finish counts.
    void finish() const;
    void finish(const LongFormInputError& error) const;
    // Events given and not yet taken by the consumer.
    [[nodiscard]] std::size_t waitingCount() const;

private:
    friend class LongFormAudioStream;
    explicit LongFormAudioProducer(std::shared_ptr<longform_stream::Channel> channel) : m_channel(std::move(channel)) {}

    std::shared_ptr<longform_stream::Channel> m_channel;
};

// The consumer end: one consumer, awaiting on the thread that made the stream. The
// stream keeps at most `capacity` undelivered events, the oldest.
class LongFormAudioStream {
public:
    static constexpr std::size_t capacity = 96;

    // Call on the consumer's thread: it is where a waiting consumer is resumed.
    static std::pair<LongFormAudioProducer, LongFormAudioStream> make();

    LongFormAudioStream(LongFormAudioStream&&) noexcept;
    LongFormAudioStream& operator=(LongFormAudioStream&&) noexcept;
    // Later events are refused as terminated.
    ~LongFormAudioStream();

    class NextItem {
    public:
        bool await_ready() const;
        bool await_suspend(std::coroutine_handle<> awaiting) const;
        LongFormStreamItem await_resume() const;

    private:
        friend class LongFormAudioStream;
        explicit NextItem(longform_stream::Channel& channel) : m_channel(channel) {}
        longform_stream::Channel& m_channel;
    };

    // co_await it where it is made: resumes, always from the event loop, once an event
    // or the end is there.
    [[nodiscard]] NextItem next() const { return NextItem(*m_channel); }

    // The most events that were ever waiting at once.
    [[nodiscard]] std::size_t highWaterMark() const;

private:
    LongFormAudioStream(std::shared_ptr<longform_stream::Channel> channel, std::unique_ptr<QObject> wakeContext);
    void detach();

    std::shared_ptr<longform_stream::Channel> m_channel;
    std::unique_ptr<QObject> m_wakeContext;
};

} // namespace quillvane
