#include "dictation/SpeechCheck.h"
#include "tests/dictation/ControllerFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace quillvane;

namespace {

constexpr int kRate = 16000;

std::vector<float> scaled(std::vector<float> samples, double gain)
{
    for (float& sample : samples)
        sample = float(sample * gain);
    return samples;
}

// White noise whose level is `db` dBFS.
std::vector<float> noise(double seconds, double db)
{
    std::mt19937 random(7);
    std::normal_distribution<float> normal(0.0f, float(std::pow(10.0, db / 20)));
    std::vector<float> samples(std::size_t(seconds * kRate));
    for (float& sample : samples)
        sample = normal(random);
    return samples;
}

std::vector<float> plus(std::vector<float> a, const std::vector<float>& b)
{
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        a[i] += b[i];
    return a;
}

double rmsDb(const std::vector<float>& samples)
{
    double energy = 0;
    for (const float sample : samples)
        energy += double(sample) * sample;
    return 10 * std::log10(energy / double(samples.size()));
}

// The speech of the fakes brought to an overall level of `db` dBFS.
std::vector<float> speechAt(double seconds, double db)
{
    const std::vector<float> voice = fakes::speech(seconds);
    return scaled(voice, std::pow(10.0, (db - rmsDb(voice)) / 20));
}

std::vector<float> click()
{
    std::vector<float> samples = fakes::silence(2);
    for (int i = 0; i < 48; ++i)
        samples[16000 + i] = (i % 2 ? -0.9f : 0.9f);
    return samples;
}

struct Case {
    const char* name;
    std::vector<float> samples;
    bool isSpeech;
};

} // namespace

// The engine finds words in anything: only recordings with a voice in them may reach it.
TEST(SpeechCheckTest, TellsSpeechFromSilenceNoiseAndClicks)
{
    const std::vector<Case> cases = {
        {"digital silence", fakes::silence(2), false},
        {"noise at -60 dBFS", noise(2, -60), false},
        {"loud steady noise at -20 dBFS", noise(2, -20), false},
        {"a click in silence", click(), false},
        {"a click in -60 dBFS noise", plus(click(), noise(2, -60)), false},
        {"too short to hold speech", fakes::silence(0.1), false},
        {"speech at -30 dBFS", speechAt(2, -30), true},
        {"speech at -30 dBFS over -60 dBFS noise", plus(speechAt(2, -30), noise(2, -60)), true},
        {"quiet speech at -42 dBFS", speechAt(2, -42), true},
        {"a word of 0.3 s in a second of silence", plus(fakes::silence(1), speechAt(0.3, -30)), true},
        {"speech too quiet to be a voice, -65 dBFS", speechAt(2, -65), false},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(containsSpeech(testCase.samples), testCase.isSpeech) << testCase.name;
}
