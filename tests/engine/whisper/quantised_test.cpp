#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "half.h"
#include "kernels.h"
#include "model.h"
#include "quantised.h"
#include "test_models.h"

namespace {

using qvw::kQ8Block;

double original(const qvw::Matrix &m, size_t i)
{
    return m.f32.empty() ? qvw::halfToFloat(m.f16[i]) : m.f32[i];
}

double scaleOf(const qvw::Matrix &m, size_t r, size_t block)
{
    return m.q8Scales[r * size_t(m.cols / kQ8Block) + block];
}

double dequantised(const qvw::Matrix &m, size_t r, size_t c)
{
    return m.q8[r * size_t(m.cols) + c] * scaleOf(m, r, c / kQ8Block);
}

// Weights whose blocks span many magnitudes, with an all-zero block and a
// block dominated by one outlier, in F16 or F32 storage.
qvw::Matrix randomMatrix(int rows, int cols, bool half, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> normal;
    std::uniform_int_distribution<int> exponent(-12, 2);
    qvw::Matrix m;
    m.rows = rows;
    m.cols = cols;
    std::vector<float> w(size_t(rows) * size_t(cols));
    for (size_t b = 0; b < w.size() / kQ8Block; ++b) {
        const float magnitude = std::ldexp(1.0f, exponent(rng));
        for (size_t i = 0; i < kQ8Block; ++i)
            w[b * kQ8Block + i] = b == 1 ? 0.0f : normal(rng) * magnitude;
        if (b == 2)
            w[b * kQ8Block + 5] = 300 * magnitude;
    }
    if (half)
        for (float v : w)
            m.f16.push_back(qvw::floatToHalf(v));
    else
        m.f32.assign(w.begin(), w.end());
    return m;
}

TEST(QuantisedWeights, EveryWeightIsWithinHalfAStepOfItsBlock)
{
    for (bool half : {true, false}) {
        qvw::Matrix m = randomMatrix(37, 160, half, 7);
        qvw::quantiseRows(m);
        ASSERT_EQ(m.q8.size(), size_t(37 * 160));
        ASSERT_EQ(m.q8Scales.size(), size_t(37 * 5));
        for (size_t r = 0; r < 37; ++r) {
            for (size_t b = 0; b < 5; ++b) {
                double amax = 0;
                int qmax = 0;
                for (size_t c = b * kQ8Block; c < (b + 1) * kQ8Block; ++c) {
                    amax = std::max(amax, std::fabs(original(m, r * 160 + c)));
                    qmax = std::max(qmax, std::abs(int(m.q8[r * 160 + c])));
                }
                const double scale = scaleOf(m, r, b);
                EXPECT_NEAR(scale, amax / 127, amax / 127 * 1e-6) << r << ", " << b;
                EXPECT_EQ(qmax, amax > 0 ? 127 : 0) << r << ", " << b;
                for (size_t c = b * kQ8Block; c < (b + 1) * kQ8Block; ++c)
                    EXPECT_LE(std::fabs(dequantised(m, r, c) - original(m, r * 160 + c)), 0.5 * scale * (1 + 1e-5))
                        << r << ", " << c;
            }
        }
    }
}

// Rows that are not whole blocks cannot be quantised; such a matrix is read as
// it is.
TEST(QuantisedWeights, RowsThatAreNotWholeBlocksKeepNoCopy)
{
    qvw::Matrix m;
    m.rows = 3;
    m.cols = 40;
    m.f16.assign(120, qvw::floatToHalf(0.5f));
    qvw::quantiseRows(m);
    EXPECT_TRUE(m.q8.empty());
    EXPECT_TRUE(m.q8Scales.empty());
    std::vector<float> x(40, 1.0f), y(3);
    qvw::ThreadPool pool(2);
    qvw::matrixVector(m, x.data(), y.data(), pool);
    for (float v : y)
        EXPECT_FLOAT_EQ(v, 20.0f);
}

// y = W x + b through the int8 copy, against plain double loops: over the
// dequantised weights within float rounding, and over the file's weights
// within the quantisation bound Σ_i step_i / 2 · |x_i|; for odd sizes, with
// each thread count, and through the portable kernel as well.
TEST(QuantisedWeights, ProductAgreesWithPlainLoopsAcrossSizesAndThreads)
{
    const int sizes[][2] = {{1, 32}, {5, 64}, {37, 96}, {130, 544}, {2049, 512}};
    uint32_t seed = 11;
    for (const auto &[rows, cols] : sizes) {
        qvw::Linear layer;
        layer.weight = randomMatrix(rows, cols, true, ++seed);
        qvw::quantiseRows(layer.weight);
        ASSERT_FALSE(layer.weight.q8.empty());
        std::mt19937 rng(seed);
        std::normal_distribution<float> normal;
        for (int r = 0; r < rows; ++r)
            layer.bias.push_back(normal(rng));
        std::vector<float> x(static_cast<size_t>(cols));
        for (float &v : x)
            v = normal(rng);

        std::vector<double> exact(static_cast<size_t>(rows)), magnitude(exact), fromFile(exact), bound(exact);
        for (size_t r = 0; r < size_t(rows); ++r) {
            exact[r] = fromFile[r] = layer.bias[r];
            for (size_t c = 0; c < size_t(cols); ++c) {
                exact[r] += dequantised(layer.weight, r, c) * x[c];
                magnitude[r] += std::fabs(dequantised(layer.weight, r, c) * x[c]);
                fromFile[r] += original(layer.weight, r * size_t(cols) + c) * x[c];
                bound[r] += 0.5 * scaleOf(layer.weight, r, c / kQ8Block) * (1 + 1e-5) * std::fabs(x[c]);
            }
        }
        const auto rounding = [&](size_t r) { return 1e-5 * (magnitude[r] + std::fabs(layer.bias[r])) + 1e-30; };

        for (int threads : {1, 2, 3}) {
            qvw::ThreadPool pool(threads);
            std::vector<float> y(size_t(rows), std::numeric_limits<float>::quiet_NaN());
            qvw::linearVector(layer, x.data(), y.data(), pool);
            for (size_t r = 0; r < size_t(rows); ++r) {
                EXPECT_LE(std::fabs(y[r] - exact[r]), rounding(r))
                    << rows << "×" << cols << ", " << threads << " threads, row " << r;
                EXPECT_LE(std::fabs(y[r] - fromFile[r]), bound[r] + rounding(r)) << rows << "×" << cols << ", " << r;
            }
        }
        const size_t blocks = size_t(cols / kQ8Block);
        for (size_t r = 0; r < size_t(rows); ++r) {
            const float portable = qvw::q8DotPortable(layer.weight.q8.data() + r * size_t(cols),
                                                      layer.weight.q8Scales.data() + r * blocks, x.data(), int(blocks));
            EXPECT_LE(std::fabs(portable + layer.bias[r] - exact[r]), rounding(r)) << rows << "×" << cols << ", " << r;
        }
    }
}

// Loading gives the int8 copy to exactly the maps each decoded token reads;
// the products over whole windows keep the file's precision.
TEST(QuantisedWeights, LoadingQuantisesWhatPerTokenDecodingReads)
{
    qvw::Model model;
    ASSERT_TRUE(qvw::loadModel(qvwtest::modelPath("random-f16").c_str(), model));
    EXPECT_FALSE(model.tokenEmbedding.q8.empty());
    EXPECT_FALSE(model.tokenEmbedding.f16.empty()); // the embedding lookup reads it
    for (const qvw::DecoderLayer &l : model.decoder) {
        for (const qvw::Linear *q : {&l.self.query, &l.self.key, &l.self.value, &l.self.out, &l.cross.query,
                                     &l.cross.out, &l.mlp1, &l.mlp2})
            EXPECT_EQ(q->weight.q8.size(), q->weight.f16.size());
        EXPECT_TRUE(l.cross.key.weight.q8.empty());
        EXPECT_TRUE(l.cross.value.weight.q8.empty());
    }
    for (const qvw::EncoderLayer &l : model.encoder)
        EXPECT_TRUE(l.mlp1.weight.q8.empty());
}

} // namespace
