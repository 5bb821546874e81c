#include "longform/LongFormAudioStream.h"
#include "tests/support/AwaitTask.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <thread>

using namespace quillvane;

namespace {

LongFormAudioEvent block(float value)
{
    return LongFormAudioEvent::ofSamples({value, value});
}

QCoro::Task<LongFormStreamItem> nextItem(const LongFormAudioStream& stream)
{
    LongFormAudioStream::NextItem next = stream.next();
    co_return co_await next;
}

// Reads events until the end; the first sample of each block, -1 for a checkpoint.
struct Drained {
    std::vector<float> events;
    std::optional<LongFormInputError> error;
};

Drained drain(const LongFormAudioStream& stream)
{
    Drained drained;
    for (;;) {
        LongFormStreamItem item = awaitTask(nextItem(stream));
        if (!item) {
            drained.error = item.error();
            return drained;
        }
        if (!item.value())
            return drained;
        drained.events.push_back(item.value()->kind == LongFormAudioEvent::Kind::checkpoint
                                     ? -1.0f
                                     : item.value()->samples.front());
    }
}

} // namespace

TEST(LongFormAudioStreamTest, DeliversInOrderThenTheEndRepeatedly)
{
    auto [producer, stream] = LongFormAudioStream::make();
    EXPECT_EQ(producer.yield(block(1)), LongFormAudioProducer::YieldResult::enqueued);
    EXPECT_EQ(producer.yield(LongFormAudioEvent::checkpoint()), LongFormAudioProducer::YieldResult::enqueued);
    EXPECT_EQ(producer.yield(block(2)), LongFormAudioProducer::YieldResult::enqueued);
    producer.finish();
    producer.finish(StreamingMicrophoneError::interrupted); // only the first finish counts
    EXPECT_EQ(producer.yield(block(3)), LongFormAudioProducer::YieldResult::terminated);

    const Drained drained = drain(stream);
    EXPECT_EQ(drained.events, (std::vector<float>{1, -1, 2}));
    EXPECT_FALSE(drained.error);
    const LongFormStreamItem again = awaitTask(nextItem(stream));
    ASSERT_TRUE(again);
    EXPECT_FALSE(again.value());
}

// The bound: 96 waiting events are kept, the 97th is refused, and an error end comes
// only after the events that were waiting.
TEST(LongFormAudioStreamTest, RefusesTheNinetySeventhWaitingEventAndEndsAfterTheWaitingOnes)
{
    auto [producer, stream] = LongFormAudioStream::make();
    for (int index = 0; index < 96; ++index)
        ASSERT_EQ(producer.yield(block(float(index))), LongFormAudioProducer::YieldResult::enqueued) << index;
    EXPECT_EQ(producer.yield(block(96)), LongFormAudioProducer::YieldResult::dropped);
    EXPECT_EQ(producer.waitingCount(), 96u);
    producer.finish(StreamingMicrophoneError::processingFellBehind);

    const Drained drained = drain(stream);
    ASSERT_EQ(drained.events.size(), 96u);
    EXPECT_EQ(drained.events.front(), 0);
    EXPECT_EQ(drained.events.back(), 95);
    EXPECT_EQ(drained.error, LongFormInputError(StreamingMicrophoneError::processingFellBehind));
    EXPECT_EQ(stream.highWaterMark(), 96u);
}

TEST(LongFormAudioStreamTest, WaitingConsumerWakesOnItsOwnThreadForEventsFromAnother)
{
    auto [producer, stream] = LongFormAudioStream::make();
    const std::thread::id consumerThread = std::this_thread::get_id();
    std::thread::id resumedOn;
    std::vector<float> received;
    auto consume = [&]() -> QCoro::Task<> {
        for (;;) {
            LongFormStreamItem item = co_await nextItem(stream);
            resumedOn = std::this_thread::get_id();
            if (!item || !item.value())
                co_return;
            received.push_back(item.value()->samples.front());
        }
    };
    QCoro::Task<> consuming = consume();
    std::thread audioThread([&producer] {
        for (int index = 0; index < 500; ++index) {
            while (producer.yield(block(float(index))) == LongFormAudioProducer::YieldResult::dropped)
                std::this_thread::yield();
        }
        producer.finish();
    });
    awaitTask(std::move(consuming));
    audioThread.join();

    ASSERT_EQ(received.size(), 500u);
    for (int index = 0; index < 500; ++index)
        ASSERT_EQ(received[size_t(index)], float(index));
    EXPECT_EQ(resumedOn, consumerThread);
}

TEST(LongFormAudioStreamTest, ProducerIsToldOnceTheConsumerIsGone)
{
    auto [producer, stream] = LongFormAudioStream::make();
    ASSERT_EQ(producer.yield(block(1)), LongFormAudioProducer::YieldResult::enqueued);
    {
        LongFormAudioStream gone = std::move(stream);
    }
    EXPECT_EQ(producer.yield(block(2)), LongFormAudioProducer::YieldResult::terminated);
    EXPECT_EQ(producer.waitingCount(), 0u);
}
