#include "engine/audio/ResampledAudioClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>
#include <vector>

using namespace quillvane;
using Failure = ResampledAudioClock::Failure;

namespace {

struct Buffer {
    std::int64_t inputFrames;
    std::int64_t outputFrames;
    double seconds;
    double rate;
    std::variant<std::int64_t, Failure> expected;
};

struct ClockCase {
    const char* name;
    std::vector<Buffer> buffers;
};

class ClockSequence : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockSequence, PlacesBuffersOrFails)
{
    ResampledAudioClock clock;
    const auto& buffers = GetParam().buffers;
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        const Buffer& b = buffers[i];
        const auto placed = clock.outputStartFrame(b.inputFrames, b.outputFrames, b.seconds, b.rate);
        if (std::holds_alternative<Failure>(b.expected)) {
            ASSERT_FALSE(placed.hasValue()) << "buffer " << i;
            EXPECT_EQ(placed.error(), std::get<Failure>(b.expected)) << "buffer " << i;
        } else {
            ASSERT_TRUE(placed.hasValue()) << "buffer " << i;
            EXPECT_EQ(placed.value(), std::get<std::int64_t>(b.expected)) << "buffer " << i;
        }
    }
}

constexpr double infinity = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Timings, ClockSequence,
    ::testing::Values(
        ClockCase{"followsWithoutGapAndCatchesASkip",
                  {{960, 320, 2.0, 48000, 32000},
                   {960, 320, 2.02, 48000, 32320},
                   // input position 98 400 where 97 920 was expected
                   {960, 320, 2.05, 48000, Failure::discontinuity}}},
        ClockCase{"allowsOneInputFrameOfRounding",
                  {{960, 320, 2.0, 48000, 32000},
                   {960, 320, 2.0 + 961.0 / 48000, 48000, 32320},
                   {960, 320, 2.0 + 1922.0 / 48000, 48000, 32640},
                   {960, 320, 2.0 + 2884.0 / 48000, 48000, Failure::discontinuity}}},
        ClockCase{"rateChangeWithinEpoch",
                  {{960, 320, 2.0, 48000, 32000}, {882, 320, 2.02, 44100, Failure::invalidTiming}}},
        ClockCase{"negativeTime", {{960, 320, -0.1, 48000, Failure::invalidTiming}}},
        ClockCase{"notANumberTime", {{960, 320, std::nan(""), 48000, Failure::invalidTiming}}},
        ClockCase{"infiniteTime", {{960, 320, infinity, 48000, Failure::invalidTiming}}},
        ClockCase{"zeroRate", {{960, 320, 1.0, 0.0, Failure::invalidTiming}}},
        ClockCase{"infiniteRate", {{960, 320, 1.0, infinity, Failure::invalidTiming}}},
        ClockCase{"noInputFrames", {{0, 320, 1.0, 48000, Failure::invalidTiming}}},
        ClockCase{"noOutputFrames", {{960, 0, 1.0, 48000, Failure::invalidTiming}}},
        // 6e14 s puts the timestamp position beyond a signed 64-bit integer.
        ClockCase{"positionBeyond64Bits", {{960, 320, 6e14, 16000, Failure::invalidTiming}}},
        // At 32 kHz this time is input position 2^63 - 2048: 2 047 frames still fit.
        ClockCase{"lastInputFrameFits64Bits",
                  {{2047, 1, 288230376151711.7, 32000, std::int64_t{4611686018427386880}}}},
        ClockCase{"inputSpanBeyond64Bits",
                  {{2048, 1, 288230376151711.7, 32000, Failure::invalidTiming}}},
        // Input at 16 kHz converted to more output frames than it spans drifts ahead of
        // its timestamps by the surplus.
        ClockCase{"driftOf4000Passes",
                  {{1000, 5000, 0.0, 16000, 0}, {1000, 1000, 0.0625, 16000, 5000}}},
        ClockCase{"driftOf4001FailsFromThenOn",
                  {{1000, 5001, 0.0, 16000, 0},
                   {1000, 1000, 0.0625, 16000, Failure::discontinuity},
                   {1000, 1000, 0.0625, 16000, Failure::discontinuity}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResampledAudioClock, FailureKeepsTheLastGoodStateButNotTheOffset)
{
    ResampledAudioClock clock;
    ASSERT_TRUE(clock.outputStartFrame(1000, 5001, 0.0, 16000).hasValue());
    EXPECT_EQ(clock.maximumOffsetSamples(), 0);
    EXPECT_FALSE(clock.outputStartFrame(1000, 1000, 0.0625, 16000).hasValue());
    EXPECT_EQ(clock.maximumOffsetSamples(), 4001);
    EXPECT_EQ(clock.nextInputFrame(), 1000);
    EXPECT_EQ(clock.nextOutputFrame(), 5001);
    EXPECT_EQ(clock.inputRate(), 16000.0);
}

} // namespace
