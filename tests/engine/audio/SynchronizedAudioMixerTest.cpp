#include "engine/audio/SynchronizedAudioMixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <string>

using namespace quillvane;
using Source = SynchronizedAudioMixer::Source;
using Failure = SynchronizedAudioMixer::Failure;

namespace {

std::vector<float> constant(std::size_t count, float value)
{
    return std::vector<float>(count, value);
}

std::vector<std::size_t> blockSizes(const AudioBlocks& blocks)
{
    std::vector<std::size_t> sizes;
    for (const auto& block : blocks) {
        sizes.push_back(block.size());
    }
    return sizes;
}

std::vector<float> joined(const AudioBlocks& blocks)
{
    std::vector<float> samples;
    for (const auto& block : blocks) {
        samples.insert(samples.end(), block.begin(), block.end());
    }
    return samples;
}

TEST(SynchronizedAudioMixer, LateSecondSourceStartsTheTimelineAtTheEarlierOne)
{
    SynchronizedAudioMixer mixer;
    const auto first = mixer.append(constant(320, 0.5f), 16000, Source::microphone);
    ASSERT_TRUE(first.hasValue());
    EXPECT_TRUE(first.value().empty());
    EXPECT_FALSE(mixer.cursor());

    const auto second = mixer.append(constant(320, 0.25f), 16100, Source::system);
    ASSERT_TRUE(second.hasValue());
    ASSERT_EQ(blockSizes(second.value()), std::vector<std::size_t>{320});
    const std::vector<float>& block = second.value()[0];
    EXPECT_TRUE(std::all_of(block.begin(), block.begin() + 100, [](float s) { return s == 0.25f; }));
    EXPECT_TRUE(std::all_of(block.begin() + 100, block.end(), [](float s) { return s == 0.375f; }));
    EXPECT_EQ(mixer.cursor(), 16320);
    EXPECT_EQ(mixer.boundaryPaddingSamples(), 100);
    EXPECT_EQ(mixer.emittedSamples(), 320);
    EXPECT_EQ(mixer.maximumBufferedSamples(), 640);
    EXPECT_EQ(mixer.pendingSampleCount(Source::microphone), 0);
    EXPECT_EQ(mixer.pendingSampleCount(Source::system), 320);
}

struct AppendCase {
    const char* name;
    std::int64_t systemStart;
    std::size_t systemCount;
    std::int64_t microphoneStart;
    std::size_t microphoneCount;
    std::optional<Failure> failure;
};

class MixerFirstAppends : public ::testing::TestWithParam<AppendCase> {};

// The system buffer comes first, then the microphone buffer whose outcome is checked.
TEST_P(MixerFirstAppends, AcceptOrRefuseTheSecondSource)
{
    const AppendCase& c = GetParam();
    SynchronizedAudioMixer mixer;
    ASSERT_TRUE(mixer.append(constant(c.systemCount, 0.1f), c.systemStart, Source::system).hasValue());
    const auto result =
        mixer.append(constant(c.microphoneCount, 0.1f), c.microphoneStart, Source::microphone);
    if (c.failure) {
        ASSERT_FALSE(result.hasValue());
        EXPECT_EQ(result.error(), *c.failure);
    } else {
        EXPECT_TRUE(result.hasValue());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, MixerFirstAppends,
    ::testing::Values(
        AppendCase{"startsApart4000", 0, 320, 4000, 320, std::nullopt},
        AppendCase{"startsApart4001", 0, 320, 4001, 320, Failure::sourcesOutOfSync},
        AppendCase{"startsApart4001OtherWay", 4001, 320, 0, 320, Failure::sourcesOutOfSync},
        AppendCase{"negativeStart", 0, 320, -1, 320, Failure::invalidTimestamp},
        AppendCase{"endBeyond64Bits", 0, 320, std::numeric_limits<std::int64_t>::max() - 5, 10,
                   Failure::invalidTimestamp},
        AppendCase{"emptyBufferIsIgnored", 0, 320, -1, 0, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class MixerContinuation : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(MixerContinuation, ToleratesOneFrameBetweenASourcesBuffers)
{
    const std::int64_t offset = GetParam();
    SynchronizedAudioMixer mixer;
    ASSERT_TRUE(mixer.append(constant(320, 0.1f), 1000, Source::system).hasValue());
    const auto result = mixer.append(constant(320, 0.1f), 1320 + offset, Source::system);
    if (std::abs(offset) >= 2) {
        ASSERT_FALSE(result.hasValue());
        EXPECT_EQ(result.error(), Failure::sourcesOutOfSync);
    } else {
        EXPECT_TRUE(result.hasValue());
        EXPECT_EQ(mixer.systemEnd(), 1640 + offset);
    }
}

INSTANTIATE_TEST_SUITE_P(Offsets, MixerContinuation, ::testing::Values(-2, -1, 0, 1, 2), [](const auto& info) {
    return (info.param < 0 ? "minus" : "plus") + std::to_string(std::abs(info.param));
});

class MixerCapacity : public ::testing::TestWithParam<std::pair<std::size_t, bool>> {};

TEST_P(MixerCapacity, OneSourceMayRunAheadByCapacityOnly)
{
    const auto [ahead, accepted] = GetParam();
    SynchronizedAudioMixer mixer;
    ASSERT_TRUE(mixer.append(constant(160, 0.1f), 0, Source::system).hasValue());
    ASSERT_TRUE(mixer.append(constant(160, 0.1f), 0, Source::microphone).hasValue());
    ASSERT_EQ(mixer.cursor(), 160);
    const auto result = mixer.append(constant(ahead, 0.1f), 160, Source::microphone);
    EXPECT_EQ(result.hasValue(), accepted);
    if (!accepted) {
        EXPECT_EQ(result.error(), Failure::sourcesOutOfSync);
    }
}

INSTANTIATE_TEST_SUITE_P(Spans, MixerCapacity,
                         ::testing::Values(std::pair<std::size_t, bool>{128000, true},
                                           std::pair<std::size_t, bool>{128001, false}),
                         [](const auto& info) { return info.param.second ? "theCapacity" : "oneBeyond"; });

TEST(SynchronizedAudioMixer, HandsOutBlocksOfAtMost800)
{
    SynchronizedAudioMixer mixer;
    ASSERT_TRUE(mixer.append(constant(2000, 0.2f), 0, Source::system).hasValue());
    const auto result = mixer.append(constant(2000, 0.4f), 0, Source::microphone);
    ASSERT_TRUE(result.hasValue());
    EXPECT_EQ(blockSizes(result.value()), (std::vector<std::size_t>{800, 800, 400}));
    EXPECT_EQ(mixer.boundaryPaddingSamples(), 0);
}

struct SampleCase {
    const char* name;
    float system;
    float microphone;
    float mixed;
};

class MixerSampleValue : public ::testing::TestWithParam<SampleCase> {};

TEST_P(MixerSampleValue, AveragesAndClampsToFullScale)
{
    const SampleCase& c = GetParam();
    SynchronizedAudioMixer mixer;
    ASSERT_TRUE(mixer.append(constant(1, c.system), 0, Source::system).hasValue());
    const auto result = mixer.append(constant(1, c.microphone), 0, Source::microphone);
    ASSERT_TRUE(result.hasValue());
    EXPECT_EQ(joined(result.value()), std::vector<float>{c.mixed});
}

constexpr float infinity = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(Values, MixerSampleValue,
                         ::testing::Values(SampleCase{"fullScale", 1.0f, 1.0f, 1.0f},
                                           SampleCase{"average", -1.0f, 0.5f, -0.25f},
                                           SampleCase{"clampedAbove", 3.0f, 0.5f, 1.0f},
                                           SampleCase{"clampedBelow", -3.0f, -0.5f, -1.0f},
                                           SampleCase{"notANumber", std::nanf(""), 0.5f, 1.0f},
                                           SampleCase{"opposedInfinities", infinity, -infinity, 1.0f},
                                           SampleCase{"negativeInfinity", -infinity, 0.0f, -1.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SynchronizedAudioMixer, FinishPadsTheSourceThatEndedFirst)
{
    SynchronizedAudioMixer mixer;
    ASSERT_TRUE(mixer.append(constant(1000, 0.5f), 0, Source::system).hasValue());
    ASSERT_TRUE(mixer.append(constant(4000, 0.5f), 0, Source::microphone).hasValue());
    const auto finished = mixer.finish();
    ASSERT_TRUE(finished.hasValue());
    const auto tail = joined(finished.value());
    EXPECT_EQ(tail, constant(3000, 0.25f));
    EXPECT_EQ(blockSizes(finished.value()), (std::vector<std::size_t>{800, 800, 800, 600}));
    EXPECT_EQ(mixer.boundaryPaddingSamples(), 3000);
    EXPECT_EQ(mixer.emittedSamples(), 4000);
}

struct FinishCase {
    const char* name;
    std::optional<std::size_t> systemCount;
    std::optional<std::size_t> microphoneCount;
    std::optional<Failure> failure;
};

class MixerFinish : public ::testing::TestWithParam<FinishCase> {};

TEST_P(MixerFinish, RefusesSourcesThatDoNotEndTogether)
{
    const FinishCase& c = GetParam();
    SynchronizedAudioMixer mixer(200000, 4000);
    if (c.systemCount) {
        ASSERT_TRUE(mixer.append(constant(*c.systemCount, 0.1f), 0, Source::system).hasValue());
    }
    if (c.microphoneCount) {
        ASSERT_TRUE(mixer.append(constant(*c.microphoneCount, 0.1f), 0, Source::microphone).hasValue());
    }
    const auto finished = mixer.finish();
    if (c.failure) {
        ASSERT_FALSE(finished.hasValue());
        EXPECT_EQ(finished.error(), *c.failure);
    } else {
        ASSERT_TRUE(finished.hasValue());
        EXPECT_TRUE(finished.value().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, MixerFinish,
    ::testing::Values(FinishCase{"endsApart4001", 1000, 5001, Failure::sourcesOutOfSync},
                      FinishCase{"onlyMicrophone", std::nullopt, 320, Failure::sourcesOutOfSync},
                      FinishCase{"onlySystem", 320, std::nullopt, Failure::sourcesOutOfSync},
                      FinishCase{"nothingDelivered", std::nullopt, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Each source's samples by output position; where two of its buffers overlap by the
// tolerated frame, the earlier buffer's sample is the one heard.
using Coverage = std::map<std::int64_t, float>;

struct FedSource {
    Source source;
    std::int64_t firstStart = 0;
    std::int64_t end = 0;
    std::int64_t target = 0;
    bool started = false;
    Coverage coverage;
};

// The source that is behind, so that neither runs far ahead, as with live capture.
FedSource& nextToFeed(FedSource& a, FedSource& b, std::mt19937& random)
{
    const bool aIsDone = a.end >= a.target;
    const bool bIsDone = b.end >= b.target;
    if (aIsDone != bIsDone) {
        return aIsDone ? b : a;
    }
    if (a.end != b.end) {
        return a.end < b.end ? a : b;
    }
    return random() % 2 == 0 ? a : b;
}

class MixerProperty : public ::testing::TestWithParam<unsigned> {};

TEST_P(MixerProperty, JitteredRandomBlocksComeOutAsTheAverageOverTheLongerSpan)
{
    std::mt19937 random(GetParam());
    // First starts at most 4 000 apart; ends at most 2 000 + one block (< 1 200) apart.
    std::uniform_int_distribution<std::int64_t> startOffset(-2000, 2000);
    std::uniform_int_distribution<std::int64_t> endOffset(-1000, 1000);
    std::uniform_int_distribution<std::int64_t> blockSize(1, 1200);
    std::uniform_int_distribution<std::int64_t> jitter(-1, 1);
    std::uniform_real_distribution<float> level(-1.0f, 1.0f);

    FedSource system{Source::system};
    FedSource microphone{Source::microphone};
    system.firstStart = 48000 + startOffset(random);
    microphone.firstStart = 48000 + startOffset(random);
    system.target = 128000 + endOffset(random);
    microphone.target = 128000 + endOffset(random);

    SynchronizedAudioMixer mixer;
    std::vector<float> output;
    const auto collect = [&output](const AudioBlocks& blocks) {
        for (const auto& block : blocks) {
            ASSERT_LE(block.size(), 800u);
            output.insert(output.end(), block.begin(), block.end());
        }
    };
    while (system.end < system.target || microphone.end < microphone.target) {
        FedSource& fed = nextToFeed(system, microphone, random);
        const std::int64_t start = fed.started ? fed.end + jitter(random) : fed.firstStart;
        std::vector<float> samples(static_cast<std::size_t>(blockSize(random)));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = level(random);
            fed.coverage.try_emplace(start + static_cast<std::int64_t>(i), samples[i]);
        }
        fed.started = true;
        fed.end = start + static_cast<std::int64_t>(samples.size());
        const auto result = mixer.append(samples, start, fed.source);
        ASSERT_TRUE(result.hasValue());
        collect(result.value());
    }
    const auto finished = mixer.finish();
    ASSERT_TRUE(finished.hasValue());
    collect(finished.value());

    const std::int64_t first = std::min(system.firstStart, microphone.firstStart);
    const std::int64_t last = std::max(system.end, microphone.end);
    ASSERT_EQ(static_cast<std::int64_t>(output.size()), last - first);
    std::int64_t padding = 0;
    for (std::int64_t position = first; position < last; ++position) {
        const auto heard = [&padding, position](const Coverage& coverage) {
            const auto found = coverage.find(position);
            padding += found == coverage.end() ? 1 : 0;
            return found == coverage.end() ? 0.0f : found->second;
        };
        const float expected = (heard(system.coverage) + heard(microphone.coverage)) * 0.5f;
        ASSERT_EQ(output[static_cast<std::size_t>(position - first)], expected) << "at " << position;
    }
    EXPECT_EQ(mixer.boundaryPaddingSamples(), padding);
    EXPECT_EQ(mixer.emittedSamples(), last - first);
}

INSTANTIATE_TEST_SUITE_P(Seeds, MixerProperty, ::testing::Range(1u, 25u),
                         [](const auto& info) { return "seed" + std::to_string(info.param); });

} // namespace
