#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "kernels.h"
#include "matrix_kernels.h"
#include "model.h"
#include "test_models.h"

namespace {

// Per-token products compute on the weights as the file stores them: for
// every element type, y = W x + b through the pool agrees with double loops
// over the decoded weights within float rounding, for one and several
// threads, and the plain kernel (what other processors run) agrees too.
TEST(MatrixProduct, EveryFileTypeAgreesWithPlainLoopsAcrossThreads)
{
    for (const char *name : {"random-f32", "random-f16", "random-q8_0", "random-q5_0", "random-q5_1", "random-q4_0",
                             "random-q4_1"}) {
        qvw::Model model;
        ASSERT_TRUE(qvw::loadModel(qvwtest::modelPath(name).c_str(), model));
        // 256 rows of 64, 64 rows of 256, and 64 rows of 64 elements.
        for (const qvw::Linear *layer : {&model.decoder[0].mlp1, &model.decoder[1].mlp2, &model.decoder[0].self.query}) {
            const qvw::Matrix &w = layer->weight;
            std::mt19937 rng(w.rows);
            std::normal_distribution<float> normal;
            std::vector<float> x(size_t(w.cols));
            for (float &v : x)
                v = normal(rng);
            std::vector<float> decoded(size_t(w.cols));
            std::vector<double> exact(size_t(w.rows)), magnitude(size_t(w.rows));
            for (int r = 0; r < w.rows; ++r) {
                qvw::rowToFloats(w, r, decoded.data());
                exact[size_t(r)] = layer->bias.empty() ? 0.0 : layer->bias[size_t(r)];
                for (int c = 0; c < w.cols; ++c) {
                    exact[size_t(r)] += double(decoded[size_t(c)]) * x[size_t(c)];
                    magnitude[size_t(r)] += std::fabs(double(decoded[size_t(c)]) * x[size_t(c)]);
                }
            }
            const auto tolerance = [&](int r) { return 1e-5 * (magnitude[size_t(r)] + 1.0); };
            for (int threads : {1, 2, 3}) {
                qvw::ThreadPool pool(threads);
                std::vector<float> y(size_t(w.rows), std::numeric_limits<float>::quiet_NaN());
                qvw::linearVector(*layer, x.data(), y.data(), pool);
                for (int r = 0; r < w.rows; ++r)
                    ASSERT_NEAR(y[size_t(r)], exact[size_t(r)], tolerance(r))
                        << name << " " << w.rows << "×" << w.cols << ", " << threads << " threads, row " << r;
            }
            const qvw::RowDot plain = qvw::plainRowDot(w.type);
            const float bias0 = layer->bias.empty() ? 0.0f : layer->bias[0];
            EXPECT_NEAR(plain(w.row(0), x.data(), w.cols) + bias0, exact[0], tolerance(0)) << name;
        }
        const qvw::Matrix &embedding = model.tokenEmbedding;
        std::vector<float> x(size_t(embedding.cols), 0.5f), logits(size_t(embedding.rows));
        qvw::ThreadPool pool(2);
        qvw::matrixVector(embedding, x.data(), logits.data(), pool);
        std::vector<float> row(size_t(embedding.cols));
        for (int r : {0, 12345, embedding.rows - 1}) {
            qvw::rowToFloats(embedding, r, row.data());
            double expected = 0;
            for (float v : row)
                expected += 0.5 * v;
            EXPECT_NEAR(logits[size_t(r)], expected, 1e-4 * (std::fabs(expected) + 1.0)) << name << " row " << r;
        }
    }
}

} // namespace
