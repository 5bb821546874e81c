#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "mel.h"
#include "model.h"
#include "reference_model.h"
#include "test_models.h"

namespace {

const qvw::Model &model()
{
    static qvw::Model m = [] {
        qvw::Model loaded;
        EXPECT_TRUE(qvw::loadModel(qvwtest::modelPath("random-f16").c_str(), loaded));
        return loaded;
    }();
    return m;
}

qvw::Mel mel(const std::vector<float> &samples, int threads)
{
    qvw::ThreadPool pool(threads);
    return qvw::computeMel(samples.data(), int(samples.size()), model().melFilters, model().hp.n_mels, pool);
}

// Long enough for the frames to span more than one block of spectra.
TEST(Mel, MatchesADirectTransform)
{
    std::vector<float> samples = qvwtest::noise(12.37);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] += 0.3f * std::sin(float(i) * 2.0f * float(M_PI) * 440.0f / 16000.0f);
    const std::vector<float> expected = qvwtest::referenceMel(samples, model());
    for (int threads : {1, 2}) {
        const qvw::Mel m = mel(samples, threads);
        ASSERT_EQ(m.frames, int(samples.size()) / 160);
        ASSERT_EQ(m.columns, m.frames + 3000);
        ASSERT_EQ(m.data.size(), expected.size());
        float worst = 0;
        for (size_t i = 0; i < expected.size(); ++i)
            worst = std::max(worst, std::fabs(m.data[i] - expected[i]));
        EXPECT_LT(worst, 2e-3f) << threads << " threads";
    }
}

TEST(Mel, ToneLightsTheBinOfItsFrequency)
{
    std::vector<float> samples(16000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * std::sin(float(i) * 2.0f * float(M_PI) * 1000.0f / 16000.0f);
    const qvw::Mel m = mel(samples, 1);
    // The filter with the largest weight on the 1 kHz FFT bin (bin 25).
    int expectedBin = 0;
    for (int b = 0; b < m.n_mels; ++b)
        if (model().melFilters[size_t(b) * 201 + 25] > model().melFilters[size_t(expectedBin) * 201 + 25])
            expectedBin = b;
    const int frame = 50;
    int loudest = 0;
    for (int b = 0; b < m.n_mels; ++b)
        if (m.row(b)[frame] > m.row(loudest)[frame])
            loudest = b;
    EXPECT_EQ(loudest, expectedBin);
}

TEST(Mel, SilenceIsFlatAtTheFloor)
{
    const qvw::Mel m = mel(std::vector<float>(8000), 2);
    for (float v : m.data)
        ASSERT_FLOAT_EQ(v, (-10.0f + 4.0f) / 4.0f);
}

TEST(Mel, SamplesThatAreNotNumbersCountAsSilence)
{
    std::vector<float> samples = qvwtest::noise(1.0);
    std::vector<float> poisoned = samples;
    poisoned[100] = NAN;
    poisoned[8000] = INFINITY;
    samples[100] = samples[8000] = 0.0f;
    EXPECT_EQ(mel(poisoned, 1).data, mel(samples, 1).data);
}

// Samples far beyond full scale once overflowed the power to infinity, and
// the model then saw NaN in every window.
TEST(Mel, StaysFiniteForAnyFiniteInput)
{
    for (float loudest : {1e18f, -3.4e38f, std::numeric_limits<float>::max()}) {
        std::vector<float> samples = qvwtest::noise(1.0);
        for (size_t i = 0; i < samples.size(); i += 3)
            samples[i] = i % 2 ? loudest : -loudest;
        const qvw::Mel m = mel(samples, 2);
        EXPECT_TRUE(std::all_of(m.data.begin(), m.data.end(), [](float v) { return std::isfinite(v); })) << loudest;
    }
}

TEST(Mel, LoudnessIsClampedToEightDecadesBelowThePeak)
{
    const qvw::Mel m = mel(qvwtest::noise(2.0, 0.9f), 1);
    const float peak = *std::max_element(m.data.begin(), m.data.end());
    const float floor = *std::min_element(m.data.begin(), m.data.end());
    EXPECT_NEAR(peak - floor, 8.0f / 4.0f, 1e-5f); // the padding sits at the clamp
}

} // namespace
