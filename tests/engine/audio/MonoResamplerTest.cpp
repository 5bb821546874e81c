#include "engine/audio/MonoResampler.h"

#include "tests/support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using quillvane::MonoResampler;
using quillvane::testing::toneAmplitude;
using quillvane::testing::toneOnFirstChannel;

std::vector<float> resampleInBlocks(const std::vector<float>& interleaved, int channels, double from, double to,
                                    std::size_t blockFrames)
{
    auto resampler = MonoResampler::create(channels, from, to);
    EXPECT_TRUE(resampler);
    std::vector<float> out;
    if (!resampler)
        return out;
    const std::size_t block = blockFrames * std::size_t(channels);
    for (std::size_t at = 0; at < interleaved.size(); at += block) {
        const std::size_t size = std::min(block, interleaved.size() - at);
        resampler->push(std::span(interleaved).subspan(at, size), out);
    }
    resampler->finish(out);
    return out;
}

// However the input is cut into blocks, from a single frame to the whole signal, the
// output is the same signal of the length the rates promise, with the tone kept.
TEST(MonoResampler, BlocksOfAnySizeGiveTheSameSignal)
{
    const struct {
        int channels;
        int from;
        int to;
    } cases[] = {
        {2, 44100, 16000},
        {1, 8000, 16000},
        {3, 1000, 16000},
        {1, 768000, 16000},
        {2, 16000, 16000},
    };
    const double seconds = 0.5;
    for (const auto& c : cases) {
        const auto input = toneOnFirstChannel(c.channels, c.from, seconds, 220.0, 0.6f);
        const auto whole = resampleInBlocks(input, c.channels, c.from, c.to, input.size());
        const std::string name = std::to_string(c.channels) + " channels " + std::to_string(c.from) + " Hz";
        EXPECT_NEAR(double(whole.size()), seconds * c.to, 1.0) << name;
        EXPECT_NEAR(toneAmplitude(whole, c.to, 220.0, 0.05), 0.6 / c.channels, 0.006 / c.channels) << name;
        for (std::size_t blockFrames : {std::size_t(1), std::size_t(7), std::size_t(4096)}) {
            const auto blocks = resampleInBlocks(input, c.channels, c.from, c.to, blockFrames);
            ASSERT_EQ(blocks.size(), whole.size()) << name << ", blocks of " << blockFrames;
            for (std::size_t i = 0; i < whole.size(); ++i)
                ASSERT_NEAR(blocks[i], whole[i], 1e-5f) << name << ", blocks of " << blockFrames << ", sample " << i;
        }
    }
}

// The mix is the average of the channels: a signal and its inverse cancel, equal
// channels keep their level.
TEST(MonoResampler, AveragesTheChannels)
{
    const auto tone = toneOnFirstChannel(1, 16000, 0.25, 300.0, 0.5f);
    std::vector<float> opposite, equal;
    for (float s : tone) {
        opposite.insert(opposite.end(), {s, -s});
        equal.insert(equal.end(), {s, s, s});
    }
    const auto cancelled = resampleInBlocks(opposite, 2, 16000, 16000, 100);
    EXPECT_TRUE(std::all_of(cancelled.begin(), cancelled.end(), [](float s) { return s == 0.0f; }));
    const auto kept = resampleInBlocks(equal, 3, 16000, 16000, 100);
    ASSERT_EQ(kept.size(), tone.size());
    for (std::size_t i = 0; i < tone.size(); ++i)
        ASSERT_NEAR(kept[i], tone[i], 1e-7f) << "sample " << i;
}

TEST(MonoResampler, RefusesImpossibleSettings)
{
    EXPECT_FALSE(MonoResampler::create(0, 44100, 16000));
    EXPECT_FALSE(MonoResampler::create(2, 0, 16000));
    EXPECT_FALSE(MonoResampler::create(2, 44100, -1));
    EXPECT_FALSE(MonoResampler::create(2, std::nan(""), 16000));
}

} // namespace
