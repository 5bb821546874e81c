#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "gemm.h"
#include "half.h"
#include "tensor_types.h"
#include "test_models.h"

namespace {

using qvw::TensorType;

void putHalf(uint8_t *at, float value)
{
    const uint16_t h = qvw::floatToHalf(value);
    std::memcpy(at, &h, sizeof h);
}

// `rows` rows of `cols` elements of a stored type, rowBytes apart (more than
// a row's own length): random quants under small scales (and minimums) for
// the block types.
std::vector<uint8_t> storedRows(TensorType type, int rows, int cols, size_t rowBytes, unsigned seed)
{
    std::vector<uint8_t> bytes(size_t(rows) * rowBytes);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    const std::vector<float> values = qvwtest::normals(size_t(rows) * size_t(cols), seed);
    const int perBlock = qvw::blockElements(type);
    for (int r = 0; r < rows; ++r) {
        uint8_t *row = bytes.data() + size_t(r) * rowBytes;
        for (int b = 0; b < cols / perBlock; ++b) {
            uint8_t *block = row + size_t(b) * qvw::blockBytes(type);
            const float value = values[size_t(r) * size_t(cols) + size_t(b)];
            if (type == TensorType::F32) {
                std::memcpy(block, &value, sizeof value);
                continue;
            }
            if (type == TensorType::F16) {
                putHalf(block, value);
                continue;
            }
            for (size_t i = 0; i < qvw::blockBytes(type); ++i)
                block[i] = uint8_t(byte(rng));
            putHalf(block, 0.05f * value);
            if (type == TensorType::Q4_1 || type == TensorType::Q5_1)
                putHalf(block + 2, -0.1f * value);
        }
    }
    return bytes;
}

struct Case {
    const char *name;
    int m, n, k;
    TensorType type;
    bool rowsAreOutputs;
    float scale;
    bool bias;
};

// Y of a case in doubles from the decoded factor, with the magnitude of the
// terms summed into each element, for the tolerance of float sums.
struct Exact {
    std::vector<double> y, magnitude;
};

Exact exactProduct(const Case &c, const std::vector<float> &x, size_t xStride, const std::vector<uint8_t> &b,
                   size_t rowBytes, const std::vector<float> &bias)
{
    // B as n × k doubles, whichever way it lies.
    std::vector<double> w(size_t(c.n) * size_t(c.k));
    std::vector<float> row(size_t(std::max(c.n, c.k)));
    for (int r = 0; r < (c.rowsAreOutputs ? c.n : c.k); ++r) {
        const int length = c.rowsAreOutputs ? c.k : c.n;
        qvw::decodeElements(c.type, b.data() + size_t(r) * rowBytes, length, row.data());
        for (int i = 0; i < length; ++i)
            (c.rowsAreOutputs ? w[size_t(r) * size_t(c.k) + size_t(i)] : w[size_t(i) * size_t(c.k) + size_t(r)]) =
                row[size_t(i)];
    }
    Exact e{std::vector<double>(size_t(c.m) * size_t(c.n)), std::vector<double>(size_t(c.m) * size_t(c.n))};
    for (int i = 0; i < c.m; ++i)
        for (int j = 0; j < c.n; ++j) {
            double sum = 0, magnitude = 0;
            for (int s = 0; s < c.k; ++s) {
                const double term = double(c.scale) * x[size_t(i) * xStride + size_t(s)] * w[size_t(j) * size_t(c.k) + size_t(s)];
                sum += term;
                magnitude += std::fabs(term);
            }
            e.y[size_t(i) * size_t(c.n) + size_t(j)] = sum + (c.bias ? bias[size_t(j)] : 0.0);
            e.magnitude[size_t(i) * size_t(c.n) + size_t(j)] = magnitude;
        }
    return e;
}

void expectProduct(const Case &c, const Exact &exact, const std::vector<float> &y, size_t yStride,
                   const std::string &where)
{
    for (int i = 0; i < c.m; ++i) {
        for (int j = 0; j < c.n; ++j) {
            const size_t at = size_t(i) * size_t(c.n) + size_t(j);
            ASSERT_NEAR(y[size_t(i) * yStride + size_t(j)], exact.y[at], 1e-5 * (exact.magnitude[at] + 1.0))
                << where << ", row " << i << ", column " << j;
        }
        for (size_t j = size_t(c.n); j < yStride; ++j)
            ASSERT_TRUE(std::isnan(y[size_t(i) * yStride + j])) << where << ", row " << i << ", past the end";
    }
}

// Every kernel path this processor runs computes the products the engine
// asks for (weights in each stored type, the keys and the values of
// attention), against sums in double precision: tiles cut off at every
// edge (sizes that are no multiple of any path's tile), depths beyond one
// block of the factor, columns beyond one block, a scale and a bias, and rows
// of X and Y wider than the product, whose extra elements stay untouched;
// with X packed or read in place, B packed per product or once before.
// Shared out over the pool, by rows or by columns, Y comes out exactly as on
// one thread.
TEST(Gemm, EveryPathAgreesWithExactSums)
{
    const Case cases[] = {
        {"f32 weights", 37, 45, 70, TensorType::F32, true, 1.0f, true},
        {"f16 weights", 200, 70, 544, TensorType::F16, true, 1.0f, true},
        {"q8_0 weights", 29, 33, 288, TensorType::Q8_0, true, 1.0f, true},
        {"q5_0 weights", 15, 40, 64, TensorType::Q5_0, true, 1.0f, false},
        {"q5_1 weights", 3, 17, 96, TensorType::Q5_1, true, 1.0f, false},
        {"q4_0 weights", 1, 9, 32, TensorType::Q4_0, true, 1.0f, true},
        {"q4_1 weights", 16, 32, 320, TensorType::Q4_1, true, 1.0f, false},
        {"columns beyond one block", 5, 1100, 40, TensorType::F16, true, 1.0f, true},
        {"keys", 130, 75, 24, TensorType::F32, true, 0.2f, false},
        {"values", 61, 24, 301, TensorType::F32, false, 1.0f, false},
        {"one value", 1, 1, 1, TensorType::F32, false, 1.0f, false},
    };
    const float untouched = std::numeric_limits<float>::quiet_NaN();
    for (const Case &c : cases) {
        const size_t xStride = size_t(c.k) + 3, yStride = size_t(c.n) + 5;
        const int bRows = c.rowsAreOutputs ? c.n : c.k, bLength = c.rowsAreOutputs ? c.k : c.n;
        const size_t rowBytes = size_t(bLength / qvw::blockElements(c.type)) * qvw::blockBytes(c.type) + 8;
        const std::vector<float> x = qvwtest::normals(size_t(c.m) * xStride, 1), bias = qvwtest::normals(size_t(c.n), 2);
        const std::vector<uint8_t> b = storedRows(c.type, bRows, bLength, rowBytes, 3);
        const Exact exact = exactProduct(c, x, xStride, b, rowBytes, bias);

        qvw::Product p;
        p.m = c.m;
        p.n = c.n;
        p.k = c.k;
        p.x = x.data();
        p.xStride = xStride;
        p.b = {b.data(), rowBytes, c.type, c.rowsAreOutputs};
        p.yStride = yStride;
        p.scale = c.scale;
        p.bias = c.bias ? bias.data() : nullptr;
        std::vector<float> single;
        for (qvw::KernelPath path : qvw::runnablePaths()) {
            qvw::PackedFactor packed;
            packed.pack(p.b, c.n, c.k, path);
            std::vector<float> first;
            for (const char *form : {"packed as it goes", "X in place", "B packed before"}) {
                const std::string where = std::string(c.name) + ", " + qvw::kernelPathName(path) + ", " + form;
                qvw::Product q = p;
                q.xInPlace = form == std::string("X in place");
                q.packed = form == std::string("B packed before") ? &packed : nullptr;
                std::vector<float> y(size_t(c.m) * yStride, untouched);
                q.y = y.data();
                qvw::multiply(q, path);
                expectProduct(c, exact, y, yStride, where);
                // The forms differ in what is packed, not in the arithmetic.
                if (first.empty())
                    first = y;
                for (size_t i = 0; i < y.size(); ++i)
                    ASSERT_TRUE(y[i] == first[i] || std::isnan(first[i])) << where << ", element " << i;
            }
            if (path == qvw::kernelPath())
                single = first;
        }
        for (int threads : {2, 3}) {
            qvw::ThreadPool pool(threads);
            std::vector<float> y(size_t(c.m) * yStride, untouched);
            p.y = y.data();
            qvw::multiply(p, pool);
            for (size_t i = 0; i < y.size(); ++i)
                ASSERT_TRUE(y[i] == single[i] || (std::isnan(y[i]) && std::isnan(single[i])))
                    << c.name << ", " << threads << " threads, element " << i;
        }
    }
}

} // namespace
