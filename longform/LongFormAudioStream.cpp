#include "longform/LongFormAudioStream.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <deque>
#include <mutex>

namespace quillvane {
namespace longform_stream {

struct Channel {
    std::mutex mutex;
    std::deque<LongFormAudioEvent> waiting;
    bool isFinished = false;
    bool isConsumerGone = false;
    std::optional<LongFormInputError> error;
    std::coroutine_handle<> suspendedConsumer;
    // Lives on the consumer's thread; cleared when the consumer goes.
    QObject* wakeContext = nullptr;
    std::size_t highWaterMark = 0;

    bool hasItemLocked() const { return !waiting.empty() || isFinished; }

    // The consumer is resumed from its event loop, never inside the producer's call,
    // which may hold locks of its own.
    void wakeConsumerLocked()
    {
        if (!suspendedConsumer || !wakeContext)
            return;
        QMetaObject::invokeMethod(
            wakeContext, [consumer = std::exchange(suspendedConsumer, {})] { consumer.resume(); },
            Qt::QueuedConnection);
    }

    void finish(std::optional<LongFormInputError> failure)
    {
        const std::lock_guard lock(mutex);
        if (isFinished)
            return;
        isFinished = true;
        error = std::move(failure);
        wakeConsumerLocked();
    }
};

} // namespace longform_stream

using longform_stream::Channel;

LongFormAudioProducer::YieldResult LongFormAudioProducer::yield(LongFormAudioEvent event) const
{
    const std::lock_guard lock(m_channel->mutex);
    if (m_channel->isFinished || m_channel->isConsumerGone)
        return YieldResult::terminated;
    if (m_channel->waiting.size() >= LongFormAudioStream::capacity)
        return YieldResult::dropped;
    m_channel->waiting.push_back(std::move(event));
    m_channel->highWaterMark = std::max(m_channel->highWaterMark, m_channel->waiting.size());
    m_channel->wakeConsumerLocked();
    return YieldResult::enqueued;
}

void LongFormAudioProducer::finish() const
{
    m_channel->finish(std::nullopt);
}

void LongFormAudioProducer::finish(const LongFormInputError& error) const
{
    m_channel->finish(error);
}

std::size_t LongFormAudioProducer::waitingCount() const
{
    const std::lock_guard lock(m_channel->mutex);
    return m_channel->waiting.size();
}

std::pair<LongFormAudioProducer, LongFormAudioStream> LongFormAudioStream::make()
{
    auto channel = std::make_shared<Channel>();
    auto wakeContext = std::make_unique<QObject>();
    channel->wakeContext = wakeContext.get();
    return {LongFormAudioProducer(channel), LongFormAudioStream(channel, std::move(wakeContext))};
}

LongFormAudioStream::LongFormAudioStream(std::shared_ptr<Channel> channel, std::unique_ptr<QObject> wakeContext)
    : m_channel(std::move(channel))
    , m_wakeContext(std::move(wakeContext))
{
}

LongFormAudioStream::LongFormAudioStream(LongFormAudioStream&&) noexcept = default;

LongFormAudioStream& LongFormAudioStream::operator=(LongFormAudioStream&& other) noexcept
{
    if (this != &other) {
        detach();
        m_channel = std::move(other.m_channel);
        m_wakeContext = std::move(other.m_wakeContext);
    }
    return *this;
}

LongFormAudioStream::~LongFormAudioStream()
{
    detach();
}

void LongFormAudioStream::detach()
{
    if (!m_channel)
        return;
    const std::lock_guard lock(m_channel->mutex);
    m_channel->isConsumerGone = true;
    m_channel->wakeContext = nullptr;
    m_channel->waiting.clear();
}

std::size_t LongFormAudioStream::highWaterMark() const
{
    const std::lock_guard lock(m_channel->mutex);
    return m_channel->highWaterMark;
}

bool LongFormAudioStream::NextItem::await_ready() const
{
    const std::lock_guard lock(m_channel.mutex);
    return m_channel.hasItemLocked();
}

bool LongFormAudioStream::NextItem::await_suspend(std::coroutine_handle<> awaiting) const
{
    const std::lock_guard lock(m_channel.mutex);
    if (m_channel.hasItemLocked())
        return false;
    m_channel.suspendedConsumer = awaiting;
    return true;
}

LongFormStreamItem LongFormAudioStream::NextItem::await_resume() const
{
    const std::lock_guard lock(m_channel.mutex);
    if (!m_channel.waiting.empty()) {
        LongFormAudioEvent event = std::move(m_channel.waiting.front());
        m_channel.waiting.pop_front();
        return std::optional<LongFormAudioEvent>(std::move(event));
    }
    if (m_channel.error)
        return *m_channel.error;
    return std::optional<LongFormAudioEvent>();
}

} // namespace quillvane
