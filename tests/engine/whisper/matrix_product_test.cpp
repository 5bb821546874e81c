#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernels.h"
#include "matrix_kernels.h"
#include "model.h"
#include "half.h"
#include "test_models.h"

namespace {

// A float or half matrix whose width is not a multiple of the vector
// kernels' step, so that their tails are used. Its bytes live in `storage`.
qvw::Matrix oddMatrix(qvw::TensorType type, int rows, int cols, std::vector<uint8_t> &storage)
{
    qvw::Matrix m;
    m.type = type;
    m.rows = rows;
    m.cols = cols;
    const std::vector<float> values = qvwtest::normals(size_t(rows) * size_t(cols), 3);
    storage.resize(size_t(rows) * m.rowBytes());
    m.data = storage;
    for (size_t i = 0; i < values.size(); ++i) {
        if (type == qvw::TensorType::F16) {
            const uint16_t h = qvw::floatToHalf(values[i]);
            std::memcpy(m.data.data() + 2 * i, &h, 2);
        } else {
            std::memcpy(m.data.data() + 4 * i, &values[i], 4);
        }
    }
    return m;
}

// One row's product with one vector on `path`, computed alone.
float alone(const qvw::Matrix &w, int r, const float *x, qvw::KernelPath path)
{
    float y = 0;
    qvw::rowsDots(w.type, path)(w.row(r), w.rowBytes(), 1, w.cols, x, size_t(w.cols), 1, &y, 1);
    return y;
}

// Products over rows 1 to the end (an odd run that does not start at the
// matrix's first row) of `count` vectors on `path`, against each row and
// vector computed alone.
void expectSeveralAgreeWithOne(const qvw::Matrix &w, const std::string &name, qvw::KernelPath path, int count)
{
    const std::vector<float> x = qvwtest::normals(size_t(count) * size_t(w.cols), unsigned(count));
    const int first = 1, rows = w.rows - 1;
    std::vector<float> y(size_t(count) * size_t(w.rows));
    qvw::rowsDots(w.type, path)(w.row(first), w.rowBytes(), rows, w.cols, x.data(), size_t(w.cols), count,
                                y.data() + first, size_t(w.rows));
    for (int k = 0; k < count; ++k)
        for (int r = first; r < w.rows; ++r)
            ASSERT_EQ(y[size_t(k) * size_t(w.rows) + size_t(r)], alone(w, r, x.data() + size_t(k) * size_t(w.cols), path))
                << name << ", " << count << " vectors, vector " << k << ", row " << r;
}

// The rows shared out over the pool give what one thread gives, to the bit.
void expectSplitChangesNothing(const qvw::Matrix &w, const std::string &name, int count)
{
    const std::vector<float> x = qvwtest::normals(size_t(count) * size_t(w.cols), unsigned(count));
    std::vector<float> one(size_t(count) * size_t(w.rows));
    qvw::rowsDots(w.type)(w.row(0), w.rowBytes(), w.rows, w.cols, x.data(), size_t(w.cols), count, one.data(),
                          size_t(w.rows));
    for (int threads : {2, 3}) {
        qvw::ThreadPool pool(threads);
        std::vector<float> split(one.size());
        qvw::matrixVectors(w, x.data(), count, split.data(), pool);
        for (size_t i = 0; i < split.size(); ++i)
            ASSERT_EQ(split[i], one[i]) << name << ", " << count << " vectors, element " << i << ", " << threads
                                        << " threads";
    }
}

// Per-token products compute on the weights as the file stores them: for
// every element type, y = W x + b through the pool agrees with double loops
// over the decoded weights within float rounding, for one and several
// threads, and so does each row's product on every kernel path this
// processor runs (plain is what other processors run).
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
            for (qvw::KernelPath path : qvw::runnablePaths())
                for (int r = 0; r < w.rows; ++r) {
                    const float bias = layer->bias.empty() ? 0.0f : layer->bias[size_t(r)];
                    ASSERT_NEAR(alone(w, r, x.data(), path) + bias, exact[size_t(r)], tolerance(r))
                        << name << " " << w.rows << "×" << w.cols << ", " << qvw::kernelPathName(path) << ", row " << r;
                }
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

// Several sequences share each pass over a matrix: for every element type
// and kernel path, the product of a run of rows with any number of vectors
// gives each row and vector exactly what it gets alone, wherever the run
// starts and however many rows it has, and splitting the rows over the pool
// changes no result. A candidate's tokens thus never depend on how many
// others share its steps.
TEST(MatrixProduct, SeveralVectorsAtOnceAgreeWithOneAtATime)
{
    std::vector<std::pair<std::string, qvw::Model>> models;
    for (const char *name : {"random-f32", "random-f16", "random-q8_0", "random-q5_0", "random-q5_1", "random-q4_0",
                             "random-q4_1"}) {
        models.emplace_back(name, qvw::Model());
        ASSERT_TRUE(qvw::loadModel(qvwtest::modelPath(name).c_str(), models.back().second));
    }
    std::vector<std::pair<std::string, const qvw::Matrix *>> matrices;
    for (const auto &[name, model] : models)
        for (const qvw::Matrix *w : {&model.decoder[0].mlp1.weight, &model.decoder[1].mlp2.weight})
            matrices.emplace_back(name + " " + std::to_string(w->rows) + "×" + std::to_string(w->cols), w);
    std::vector<uint8_t> halves, floats;
    const qvw::Matrix oddHalves = oddMatrix(qvw::TensorType::F16, 9, 77, halves);
    const qvw::Matrix oddFloats = oddMatrix(qvw::TensorType::F32, 9, 77, floats);
    matrices.emplace_back("f16 9×77", &oddHalves);
    matrices.emplace_back("f32 9×77", &oddFloats);

    for (qvw::KernelPath path : qvw::runnablePaths())
        for (const auto &[name, w] : matrices)
            for (int count : {1, 2, 3, 5, 6, 11})
                expectSeveralAgreeWithOne(*w, name + ", " + qvw::kernelPathName(path), path, count);
    for (const auto &[name, w] : matrices)
        for (int count : {1, 3, 11})
            expectSplitChangesNothing(*w, name, count);
}

} // namespace

// Cross-attention serves every candidate's query from one widening of each
// key and value row. Each query must still get exactly what its own call
// gives, so that a candidate's tokens do not depend on how many others share
// its step: for heads 64 wide (grouped) and 24 wide (one query at a time),
// for one to eight queries, with rows, queries and outputs at strides wider
// than a head. Both also agree with sums in double precision.
TEST(AttentionKernels, SeveralQueriesGetWhatEachGetsAlone)
{
    const int rows = 37;
    for (int dh : {64, 24}) {
        const size_t stride = size_t(dh) + 16, qStride = size_t(dh) + 3, weightsStride = rows + 5;
        std::vector<uint16_t> keys(rows * stride), values(rows * stride);
        const std::vector<float> k = qvwtest::normals(keys.size(), 1), v = qvwtest::normals(values.size(), 2);
        for (size_t i = 0; i < keys.size(); ++i) {
            keys[i] = qvw::floatToHalf(k[i]);
            values[i] = qvw::floatToHalf(v[i]);
        }
        const float scale = 0.125f;
        for (int count = 1; count <= 8; ++count) {
            const std::vector<float> q = qvwtest::normals(size_t(count) * qStride, unsigned(10 + count));
            std::vector<float> weights = qvwtest::normals(size_t(count) * weightsStride, unsigned(20 + count));
            std::vector<float> scores(size_t(count) * weightsStride), mixed(size_t(count) * qStride);
            qvw::attentionScoresQueries(keys.data(), stride, rows, q.data(), qStride, count, dh, scale, scores.data(),
                                        weightsStride);
            qvw::attentionMixQueries(values.data(), stride, rows, weights.data(), weightsStride, count, dh,
                                     mixed.data(), qStride);
            for (int n = 0; n < count; ++n) {
                const std::string where =
                    "head width " + std::to_string(dh) + ", query " + std::to_string(n) + " of " + std::to_string(count);
                const float *qn = q.data() + size_t(n) * qStride, *wn = weights.data() + size_t(n) * weightsStride;
                std::vector<float> alone(rows), aloneMixed(static_cast<size_t>(dh));
                qvw::attentionScores(keys.data(), stride, rows, qn, dh, scale, alone.data());
                qvw::attentionMix(values.data(), stride, rows, wn, dh, aloneMixed.data());
                for (int j = 0; j < rows; ++j) {
                    double exact = 0;
                    for (int i = 0; i < dh; ++i)
                        exact += double(qvw::halfToFloat(keys[size_t(j) * stride + size_t(i)])) * qn[i];
                    ASSERT_EQ(scores[size_t(n) * weightsStride + size_t(j)], alone[size_t(j)]) << where << ", row " << j;
                    ASSERT_NEAR(alone[size_t(j)], exact * scale, 1e-5) << where << ", row " << j;
                }
                for (int i = 0; i < dh; ++i) {
                    double exact = 0;
                    for (int j = 0; j < rows; ++j)
                        exact += double(wn[j]) * qvw::halfToFloat(values[size_t(j) * stride + size_t(i)]);
                    ASSERT_EQ(mixed[size_t(n) * qStride + size_t(i)], aloneMixed[size_t(i)]) << where << ", column " << i;
                    ASSERT_NEAR(aloneMixed[size_t(i)], exact, 1e-4) << where << ", column " << i;
                }
            }
        }
    }
}
