#include "engine/audio/LongFormAudioChunker.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>

using namespace quillvane;
using namespace std::chrono_literals;

namespace {

enum class RecognitionError { engineFailed };
using Outcome = ChunkerOutcome<RecognitionError>;

// Sample i of the stream carries the value i, so a chunk shows where it was cut.
std::vector<float> ramp(std::int64_t first, std::int64_t count)
{
    std::vector<float> samples(static_cast<std::size_t>(count));
    std::iota(samples.begin(), samples.end(), static_cast<float>(first));
    return samples;
}

// Stands in for recognition: keeps every chunk it is given, optionally suspends on the
// event loop first, and fails on one chosen sequence.
struct FakeRecognizer {
    std::vector<WhisperAudioChunk> received;
    std::optional<std::int64_t> failingSequence;
    bool suspends = false;
    bool isBusy = false;
    bool wasEnteredTwice = false;

    auto consumer()
    {
        return [this](WhisperAudioChunk chunk) -> QCoro::Task<std::optional<RecognitionError>> {
            wasEnteredTwice = wasEnteredTwice || isBusy;
            isBusy = true;
            if (suspends) {
                co_await QCoro::sleepFor(1ms);
            }
            isBusy = false;
            received.push_back(chunk);
            if (failingSequence == chunk.sequence) {
                co_return RecognitionError::engineFailed;
            }
            co_return std::nullopt;
        };
    }
};

LongFormAudioChunker makeChunker(double seconds)
{
    auto created = LongFormAudioChunker::create(seconds);
    EXPECT_TRUE(created.hasValue());
    return std::move(created).value();
}

template <typename Operation>
QCoro::Task<Outcome> awaited(Operation operation)
{
    co_return co_await std::move(operation);
}

// Awaits one operation from a coroutine, as the recording loop does.
template <typename Operation>
Outcome run(Operation operation)
{
    return QCoro::waitFor(awaited(std::move(operation)));
}

bool failedWith(const Outcome& outcome, LongFormAudioChunkerError error)
{
    return outcome && std::holds_alternative<LongFormAudioChunkerError>(*outcome) &&
           std::get<LongFormAudioChunkerError>(*outcome) == error;
}

bool failedWith(const Outcome& outcome, RecognitionError error)
{
    return outcome && std::holds_alternative<RecognitionError>(*outcome) &&
           std::get<RecognitionError>(*outcome) == error;
}

class LongFormAudioChunkerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "quillvane_audio_tests";
            static char* argv[] = {name, nullptr};
            static QCoreApplication application(argc, argv);
        }
    }
};

struct DurationCase {
    const char* name;
    double seconds;
    std::optional<std::int64_t> sampleCount;
};

class ChunkerDuration : public LongFormAudioChunkerTest,
                        public ::testing::WithParamInterface<DurationCase> {};

TEST_P(ChunkerDuration, RoundsHalfAwayFromZeroAndRejectsWhatCannotBeAChunk)
{
    const DurationCase& c = GetParam();
    const auto created = LongFormAudioChunker::create(c.seconds);
    if (!c.sampleCount) {
        ASSERT_FALSE(created.hasValue());
        EXPECT_EQ(created.error(), LongFormAudioChunkerError::invalidConfiguration);
        return;
    }
    ASSERT_TRUE(created.hasValue());
    EXPECT_EQ(created.value().chunkSampleCount(), *c.sampleCount);
    EXPECT_EQ(created.value().nextSequence(), 0);
    EXPECT_FALSE(created.value().isFinished());
}

INSTANTIATE_TEST_SUITE_P(
    Durations, ChunkerDuration,
    ::testing::Values(DurationCase{"twentySeconds", 20.0, 320000},
                      DurationCase{"halfASample", 1.0 / 32000.0, 1},
                      DurationCase{"belowHalfASample", 0.00003, std::nullopt},
                      DurationCase{"zero", 0.0, std::nullopt},
                      DurationCase{"negative", -20.0, std::nullopt},
                      DurationCase{"infinite", std::numeric_limits<double>::infinity(), std::nullopt},
                      DurationCase{"notANumber", std::nan(""), std::nullopt},
                      DurationCase{"countOf2To63", 9223372036854775808.0 / 16000.0, std::nullopt},
                      // Fits 64 bits but no vector of floats can be that long.
                      DurationCase{"countOf2To62", 4611686018427387904.0 / 16000.0, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LongFormAudioChunkerTest, ErrorsCarryTheirFixedDescriptions)
{
    EXPECT_EQ(description(LongFormAudioChunkerError::invalidConfiguration),
              QStringLiteral("Audio chunk duration and sample rate must be positive."));
    EXPECT_EQ(description(LongFormAudioChunkerError::alreadyFinished),
              QStringLiteral("This Long-Form audio stream has already been finalized."));
}

struct AppendCase {
    const char* name;
    std::vector<std::int64_t> blockSizes;
    std::vector<std::int64_t> chunkSizes;
    std::int64_t leftBuffered;
};

class ChunkerAppend : public LongFormAudioChunkerTest,
                      public ::testing::WithParamInterface<AppendCase> {};

TEST_P(ChunkerAppend, CutsConsecutiveTwentySecondChunksInOrder)
{
    const AppendCase& c = GetParam();
    auto chunker = makeChunker(20.0);
    FakeRecognizer recognizer;
    std::int64_t appended = 0;
    for (const std::int64_t size : c.blockSizes) {
        ASSERT_FALSE(run(chunker.append(ramp(appended, size), recognizer.consumer())));
        appended += size;
    }
    ASSERT_EQ(recognizer.received.size(), c.chunkSizes.size());
    std::int64_t first = 0;
    for (std::size_t i = 0; i < c.chunkSizes.size(); ++i) {
        const WhisperAudioChunk& chunk = recognizer.received[i];
        EXPECT_EQ(chunk.sequence, static_cast<std::int64_t>(i));
        EXPECT_FALSE(chunk.isFinal);
        EXPECT_TRUE(chunk.samples == ramp(first, c.chunkSizes[i])) << "chunk " << i;
        first += c.chunkSizes[i];
    }
    EXPECT_TRUE(std::ranges::equal(chunker.bufferedSamples(), ramp(first, c.leftBuffered)));
    EXPECT_EQ(chunker.nextSequence(), static_cast<std::int64_t>(c.chunkSizes.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Appends, ChunkerAppend,
    ::testing::Values(
        AppendCase{"twoChunksFromOneCall", {700000}, {320000, 320000}, 60000},
        AppendCase{"oneSampleShort", {319999}, {}, 319999},
        AppendCase{"lastSampleCompletesTheChunk", {319999, 1}, {320000}, 0},
        AppendCase{"emptyArray", {0}, {}, 0},
        AppendCase{"hundredMillisecondBlocks", std::vector<std::int64_t>(250, 1600), {320000}, 80000},
        AppendCase{"blockStraddlingTheBoundary", {300000, 40000, 300000}, {320000, 320000}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LongFormAudioChunkerTest, BufferKeepsItsReservationAcrossEmissions)
{
    auto chunker = makeChunker(20.0);
    FakeRecognizer recognizer;
    const float* storage = chunker.bufferedSamples().data();
    ASSERT_FALSE(run(chunker.append(ramp(0, 700000), recognizer.consumer())));
    ASSERT_FALSE(run(chunker.flush(recognizer.consumer())));
    ASSERT_FALSE(run(chunker.append(ramp(0, 319999), recognizer.consumer())));
    EXPECT_EQ(chunker.bufferedSamples().data(), storage);
    EXPECT_EQ(recognizer.received.size(), 3u);
}

TEST_F(LongFormAudioChunkerTest, FlushHandsOutAShortChunkAndRestartsTheCount)
{
    auto chunker = makeChunker(20.0);
    FakeRecognizer recognizer;
    ASSERT_FALSE(run(chunker.flush(recognizer.consumer())));
    EXPECT_TRUE(recognizer.received.empty());
    EXPECT_EQ(chunker.nextSequence(), 0);

    ASSERT_FALSE(run(chunker.append(ramp(0, 100000), recognizer.consumer())));
    EXPECT_DOUBLE_EQ(chunker.bufferedDuration(), 6.25);
    ASSERT_FALSE(run(chunker.flush(recognizer.consumer())));
    ASSERT_EQ(recognizer.received.size(), 1u);
    EXPECT_EQ(recognizer.received[0].samples.size(), 100000u);
    EXPECT_DOUBLE_EQ(recognizer.received[0].durationSeconds(), 6.25);
    EXPECT_FALSE(recognizer.received[0].isFinal);

    ASSERT_FALSE(run(chunker.append(ramp(100000, 319999), recognizer.consumer())));
    EXPECT_EQ(recognizer.received.size(), 1u);
    ASSERT_FALSE(run(chunker.append(ramp(419999, 1), recognizer.consumer())));
    ASSERT_EQ(recognizer.received.size(), 2u);
    EXPECT_EQ(recognizer.received[1].sequence, 1);
    EXPECT_TRUE(recognizer.received[1].samples == ramp(100000, 320000));
}

TEST_F(LongFormAudioChunkerTest, FinishHandsOutTheRestAsTheFinalChunk)
{
    auto chunker = makeChunker(20.0);
    FakeRecognizer recognizer;
    ASSERT_FALSE(run(chunker.append(ramp(0, 380000), recognizer.consumer())));
    ASSERT_FALSE(run(chunker.finish(recognizer.consumer())));
    ASSERT_EQ(recognizer.received.size(), 2u);
    EXPECT_EQ(recognizer.received[1].sequence, 1);
    EXPECT_TRUE(recognizer.received[1].isFinal);
    EXPECT_TRUE(recognizer.received[1].samples == ramp(320000, 60000));
    EXPECT_TRUE(chunker.isFinished());
}

TEST_F(LongFormAudioChunkerTest, FinishedChunkerRefusesEveryOperation)
{
    auto chunker = makeChunker(20.0);
    FakeRecognizer recognizer;
    ASSERT_FALSE(run(chunker.finish(recognizer.consumer())));
    EXPECT_TRUE(recognizer.received.empty());

    const std::vector<float> none;
    EXPECT_TRUE(failedWith(run(chunker.append(none, recognizer.consumer())),
                           LongFormAudioChunkerError::alreadyFinished));
    EXPECT_TRUE(failedWith(run(chunker.append(ramp(0, 320000), recognizer.consumer())),
                           LongFormAudioChunkerError::alreadyFinished));
    EXPECT_TRUE(failedWith(run(chunker.flush(recognizer.consumer())),
                           LongFormAudioChunkerError::alreadyFinished));
    EXPECT_TRUE(failedWith(run(chunker.finish(recognizer.consumer())),
                           LongFormAudioChunkerError::alreadyFinished));
    EXPECT_TRUE(recognizer.received.empty());
    EXPECT_TRUE(chunker.bufferedSamples().empty());
}

enum class Delivery { append, flush, finish };

std::string deliveryName(Delivery delivery)
{
    switch (delivery) {
    case Delivery::append:
        return "append";
    case Delivery::flush:
        return "flush";
    case Delivery::finish:
        return "finish";
    }
    return {};
}

class ChunkerConsumerFailure : public LongFormAudioChunkerTest,
                               public ::testing::WithParamInterface<Delivery> {};

// Chunks 0 to 2 come from one large append; chunk 3 is delivered by the operation
// under test and fails.
TEST_P(ChunkerConsumerFailure, ReachesTheCallerUnchangedAndFinishesTheChunker)
{
    auto chunker = makeChunker(1.0);
    FakeRecognizer recognizer;
    recognizer.failingSequence = 3;
    ASSERT_FALSE(run(chunker.append(ramp(0, 3 * 16000 + 500), recognizer.consumer())));

    Outcome outcome;
    switch (GetParam()) {
    case Delivery::append:
        outcome = run(chunker.append(ramp(48500, 2 * 16000), recognizer.consumer()));
        break;
    case Delivery::flush:
        outcome = run(chunker.flush(recognizer.consumer()));
        break;
    case Delivery::finish:
        outcome = run(chunker.finish(recognizer.consumer()));
        break;
    }
    EXPECT_TRUE(failedWith(outcome, RecognitionError::engineFailed));
    EXPECT_EQ(recognizer.received.size(), 4u);
    EXPECT_EQ(chunker.nextSequence(), 3);
    EXPECT_TRUE(chunker.isFinished());
    EXPECT_TRUE(chunker.bufferedSamples().empty());
    EXPECT_TRUE(failedWith(run(chunker.flush(recognizer.consumer())),
                           LongFormAudioChunkerError::alreadyFinished));
    EXPECT_EQ(recognizer.received.size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Deliveries, ChunkerConsumerFailure,
                         ::testing::Values(Delivery::append, Delivery::flush, Delivery::finish),
                         [](const auto& info) { return deliveryName(info.param); });

// The recording loop awaits each operation from a main-thread coroutine while the
// consumer suspends on the event loop, as recognition does.
TEST_F(LongFormAudioChunkerTest, SuspendingConsumerIsAwaitedChunkByChunkOnTheEventLoop)
{
    auto chunker = makeChunker(1.0);
    FakeRecognizer recognizer;
    recognizer.suspends = true;
    std::vector<std::size_t> receivedAfterBlock;
    auto recordingLoop = [&]() -> QCoro::Task<Outcome> {
        for (std::int64_t block = 0; block < 35; ++block) {
            const auto samples = ramp(block * 1600, 1600);
            if (auto failure = co_await chunker.append(samples, recognizer.consumer())) {
                co_return failure;
            }
            receivedAfterBlock.push_back(recognizer.received.size());
        }
        co_return co_await chunker.finish(recognizer.consumer());
    };
    ASSERT_FALSE(QCoro::waitFor(recordingLoop()));

    ASSERT_EQ(receivedAfterBlock.size(), 35u);
    EXPECT_EQ(receivedAfterBlock[8], 0u);
    EXPECT_EQ(receivedAfterBlock[9], 1u);
    EXPECT_EQ(receivedAfterBlock[19], 2u);
    EXPECT_EQ(receivedAfterBlock[34], 3u);
    EXPECT_FALSE(recognizer.wasEnteredTwice);
    ASSERT_EQ(recognizer.received.size(), 4u);
    for (std::int64_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(recognizer.received[i].samples == ramp(i * 16000, 16000)) << "chunk " << i;
    }
    EXPECT_TRUE(recognizer.received[3].isFinal);
    EXPECT_TRUE(recognizer.received[3].samples == ramp(48000, 8000));
}

TEST_F(LongFormAudioChunkerTest, SuspendingConsumerFailureEndsTheLoopWithItsError)
{
    auto chunker = makeChunker(1.0);
    FakeRecognizer recognizer;
    recognizer.suspends = true;
    recognizer.failingSequence = 1;
    auto recordingLoop = [&]() -> QCoro::Task<Outcome> {
        co_return co_await chunker.append(ramp(0, 5 * 16000), recognizer.consumer());
    };
    EXPECT_TRUE(failedWith(QCoro::waitFor(recordingLoop()), RecognitionError::engineFailed));
    EXPECT_EQ(recognizer.received.size(), 2u);
    EXPECT_EQ(chunker.nextSequence(), 1);
    EXPECT_TRUE(chunker.isFinished());
}

} // namespace
