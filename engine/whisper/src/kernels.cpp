#include "kernels.h"

#include <cblas.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "half.h"
#include "quantised.h"

namespace qvw {
namespace {

// The element-wise loops are built twice, for AVX2 + FMA and for the x86-64
// baseline, and the loader picks one for the CPU it runs on.
#define QVW_VECTORISED __attribute__((target_clones("arch=x86-64-v3", "default")))

float dotHalfScalar(const uint16_t *w, const float *x, int n)
{
    float sum = 0;
    for (int i = 0; i < n; ++i)
        sum += halfToFloat(w[i]) * x[i];
    return sum;
}

__attribute__((target("avx2,fma,f16c"))) float dotHalfAvx2(const uint16_t *w, const float *x, int n)
{
    __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
    __m256 acc2 = _mm256_setzero_ps(), acc3 = _mm256_setzero_ps();
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256 w0 = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w + i)));
        const __m256 w1 = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w + i + 8)));
        const __m256 w2 = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w + i + 16)));
        const __m256 w3 = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w + i + 24)));
        acc0 = _mm256_fmadd_ps(w0, _mm256_loadu_ps(x + i), acc0);
        acc1 = _mm256_fmadd_ps(w1, _mm256_loadu_ps(x + i + 8), acc1);
        acc2 = _mm256_fmadd_ps(w2, _mm256_loadu_ps(x + i + 16), acc2);
        acc3 = _mm256_fmadd_ps(w3, _mm256_loadu_ps(x + i + 24), acc3);
    }
    const __m256 acc = _mm256_add_ps(_mm256_add_ps(acc0, acc1), _mm256_add_ps(acc2, acc3));
    const __m128 half = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
    const __m128 pair = _mm_add_ps(half, _mm_movehl_ps(half, half));
    float sum = _mm_cvtss_f32(_mm_add_ss(pair, _mm_movehdup_ps(pair)));
    for (; i < n; ++i)
        sum += _cvtsh_ss(w[i]) * x[i];
    return sum;
}

void addScaledHalfScalar(float a, const uint16_t *v, float *out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] += a * halfToFloat(v[i]);
}

void toFloatsScalar(const uint16_t *in, float *out, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = halfToFloat(in[i]);
}

__attribute__((target("avx2,fma,f16c"))) void toFloatsAvx2(const uint16_t *in, float *out, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i))));
    for (; i < n; ++i)
        out[i] = _cvtsh_ss(in[i]);
}

void attentionScoresScalar(const uint16_t *keys, size_t stride, int rows, const float *q, int dh, float scale,
                           float *scores)
{
    for (int j = 0; j < rows; ++j)
        scores[j] = dotHalfScalar(keys + size_t(j) * stride, q, dh) * scale;
}

void attentionMixScalar(const uint16_t *values, size_t stride, int rows, const float *weights, int dh, float *out)
{
    std::fill(out, out + dh, 0.0f);
    for (int j = 0; j < rows; ++j)
        addScaledHalfScalar(weights[j], values + size_t(j) * stride, out, dh);
}

// One block of 8·K columns, with the query (or the output) held in K
// registers for the whole pass over the rows. Each pass streams a head's
// keys or values from memory; the hardware prefetcher alone keeps too few
// lines in flight for that, so both lines of the row 16 ahead are asked for.
constexpr int kRowsAhead = 16;

__attribute__((target("avx2,fma,f16c"))) inline void prefetchRow(const uint16_t *row)
{
    _mm_prefetch(reinterpret_cast<const char *>(row), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char *>(row) + 64, _MM_HINT_T0);
}

template <int K>
__attribute__((target("avx2,fma,f16c"))) void scoresBlock(const uint16_t *keys, size_t stride, int rows,
                                                          const float *q, float *scores)
{
    __m256 query[K];
    for (int k = 0; k < K; ++k)
        query[k] = _mm256_loadu_ps(q + 8 * k);
    for (int j = 0; j < rows; ++j) {
        const uint16_t *row = keys + size_t(j) * stride;
        prefetchRow(row + kRowsAhead * stride);
        __m256 acc = _mm256_setzero_ps();
        for (int k = 0; k < K; ++k)
            acc = _mm256_fmadd_ps(_mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 8 * k))),
                                  query[k], acc);
        const __m128 half = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
        const __m128 pair = _mm_add_ps(half, _mm_movehl_ps(half, half));
        scores[j] += _mm_cvtss_f32(_mm_add_ss(pair, _mm_movehdup_ps(pair)));
    }
}

template <int K>
__attribute__((target("avx2,fma,f16c"))) void mixBlock(const uint16_t *values, size_t stride, int rows,
                                                       const float *weights, float *out)
{
    __m256 acc[K];
    for (int k = 0; k < K; ++k)
        acc[k] = _mm256_setzero_ps();
    for (int j = 0; j < rows; ++j) {
        const uint16_t *row = values + size_t(j) * stride;
        prefetchRow(row + kRowsAhead * stride);
        const __m256 w = _mm256_set1_ps(weights[j]);
        for (int k = 0; k < K; ++k)
            acc[k] = _mm256_fmadd_ps(w, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 8 * k))),
                                     acc[k]);
    }
    for (int k = 0; k < K; ++k)
        _mm256_storeu_ps(out + 8 * k, acc[k]);
}

__attribute__((target("avx2,fma,f16c"))) void attentionScoresAvx2(const uint16_t *keys, size_t stride, int rows,
                                                                  const float *q, int dh, float scale, float *scores)
{
    if (dh % 8 != 0) {
        attentionScoresScalar(keys, stride, rows, q, dh, scale, scores);
        return;
    }
    std::fill(scores, scores + rows, 0.0f);
    for (int c = 0; c < dh; c += 64) {
        switch (std::min(64, dh - c) / 8) {
        case 1: scoresBlock<1>(keys + c, stride, rows, q + c, scores); break;
        case 2: scoresBlock<2>(keys + c, stride, rows, q + c, scores); break;
        case 3: scoresBlock<3>(keys + c, stride, rows, q + c, scores); break;
        case 4: scoresBlock<4>(keys + c, stride, rows, q + c, scores); break;
        case 5: scoresBlock<5>(keys + c, stride, rows, q + c, scores); break;
        case 6: scoresBlock<6>(keys + c, stride, rows, q + c, scores); break;
        case 7: scoresBlock<7>(keys + c, stride, rows, q + c, scores); break;
        default: scoresBlock<8>(keys + c, stride, rows, q + c, scores); break;
        }
    }
    for (int j = 0; j < rows; ++j)
        scores[j] *= scale;
}

__attribute__((target("avx2,fma,f16c"))) void attentionMixAvx2(const uint16_t *values, size_t stride, int rows,
                                                               const float *weights, int dh, float *out)
{
    if (dh % 8 != 0) {
        attentionMixScalar(values, stride, rows, weights, dh, out);
        return;
    }
    for (int c = 0; c < dh; c += 64) {
        switch (std::min(64, dh - c) / 8) {
        case 1: mixBlock<1>(values + c, stride, rows, weights, out + c); break;
        case 2: mixBlock<2>(values + c, stride, rows, weights, out + c); break;
        case 3: mixBlock<3>(values + c, stride, rows, weights, out + c); break;
        case 4: mixBlock<4>(values + c, stride, rows, weights, out + c); break;
        case 5: mixBlock<5>(values + c, stride, rows, weights, out + c); break;
        case 6: mixBlock<6>(values + c, stride, rows, weights, out + c); break;
        case 7: mixBlock<7>(values + c, stride, rows, weights, out + c); break;
        default: mixBlock<8>(values + c, stride, rows, weights, out + c); break;
        }
    }
}

void toHalvesScalar(const float *in, uint16_t *out, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = floatToHalf(in[i]);
}

__attribute__((target("avx2,fma,f16c"))) void toHalvesAvx2(const float *in, uint16_t *out, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                         _mm256_cvtps_ph(_mm256_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT));
    for (; i < n; ++i)
        out[i] = floatToHalf(in[i]);
}

const bool kAvx2F16c = hasAvx2F16c();
const auto kDotHalf = kAvx2F16c ? dotHalfAvx2 : dotHalfScalar;
const auto kToHalves = kAvx2F16c ? toHalvesAvx2 : toHalvesScalar;
const auto kToFloats = kAvx2F16c ? toFloatsAvx2 : toFloatsScalar;
const auto kAttentionScores = kAvx2F16c ? attentionScoresAvx2 : attentionScoresScalar;
const auto kAttentionMix = kAvx2F16c ? attentionMixAvx2 : attentionMixScalar;

// Eight independent sums, so that the compiler may keep them in one vector.
QVW_VECTORISED float dotFloat(const float *a, const float *b, int n)
{
    float lanes[8] = {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; ++j)
            lanes[j] += a[i + j] * b[i + j];
    float sum = 0;
    for (int j = 0; j < 8; ++j)
        sum += lanes[j];
    for (; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

QVW_VECTORISED float sumFloats(const float *a, int n)
{
    float lanes[8] = {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; ++j)
            lanes[j] += a[i + j];
    float sum = 0;
    for (int j = 0; j < 8; ++j)
        sum += lanes[j];
    for (; i < n; ++i)
        sum += a[i];
    return sum;
}

void rowsProduct(const Matrix &w, const float *x, float *y, int begin, int end)
{
    const size_t cols = size_t(w.cols);
    if (!w.q8.empty()) {
        q8RowsProduct(w, x, y, begin, end);
    } else if (!w.f16.empty()) {
        for (int r = begin; r < end; ++r)
            y[r] = kDotHalf(w.f16.data() + size_t(r) * cols, x, w.cols);
    } else {
        for (int r = begin; r < end; ++r)
            y[r] = dotFloat(w.f32.data() + size_t(r) * cols, x, w.cols);
    }
}

QVW_VECTORISED void normaliseRow(const float *x, const float *gamma, const float *beta, int d, float *y)
{
    float mean = 0;
    for (int i = 0; i < d; ++i)
        mean += x[i];
    mean /= float(d);
    float variance = 0;
    for (int i = 0; i < d; ++i)
        variance += (x[i] - mean) * (x[i] - mean);
    const float scale = 1.0f / std::sqrt(variance / float(d) + 1e-5f);
    for (int i = 0; i < d; ++i)
        y[i] = (x[i] - mean) * scale * gamma[i] + beta[i];
}

} // namespace

void setBlasThreads(int threads)
{
    openblas_set_num_threads(std::max(1, threads));
}

void linearRows(const Linear &layer, const float *x, int n, float *y)
{
    const Matrix &w = layer.weight;
    const float *weights = w.f32.data();
    if (!w.f16.empty()) {
        thread_local BigVector<float> widened;
        widened.resize(w.f16.size());
        toFloats(w.f16.data(), widened.data(), widened.size());
        weights = widened.data();
    }
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, n, w.rows, w.cols, 1.0f, x, w.cols, weights, w.cols,
                0.0f, y, w.rows);
    if (!layer.bias.empty())
        addBias(y, layer.bias.data(), n, w.rows);
}

void matrixVector(const Matrix &w, const float *x, float *y, ThreadPool &pool)
{
    pool.run([&](int part) {
        const auto [begin, end] = partRange(w.rows, pool.size(), part);
        rowsProduct(w, x, y, begin, end);
    });
}

void linearVector(const Linear &layer, const float *x, float *y, ThreadPool &pool)
{
    matrixVector(layer.weight, x, y, pool);
    if (!layer.bias.empty())
        addBias(y, layer.bias.data(), 1, layer.weight.rows);
}

float dotFloats(const float *a, const float *b, int n)
{
    return dotFloat(a, b, n);
}

QVW_VECTORISED void addScaled(float a, const float *v, float *out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] += a * v[i];
}

void attentionScores(const uint16_t *keys, size_t stride, int rows, const float *q, int dh, float scale,
                     float *scores)
{
    kAttentionScores(keys, stride, rows, q, dh, scale, scores);
}

void attentionMix(const uint16_t *values, size_t stride, int rows, const float *weights, int dh, float *out)
{
    kAttentionMix(values, stride, rows, weights, dh, out);
}

void toHalves(const float *in, uint16_t *out, size_t n)
{
    kToHalves(in, out, n);
}

void toFloats(const uint16_t *in, float *out, size_t n)
{
    kToFloats(in, out, n);
}

void layerNorm(const LayerNorm &norm, const float *x, int n, int d, float *y)
{
    for (int r = 0; r < n; ++r)
        normaliseRow(x + size_t(r) * size_t(d), norm.weight.data(), norm.bias.data(), d, y + size_t(r) * size_t(d));
}

// Range reduction to e^r · 2^k with |r| ≤ ln 2 / 2 and a degree-6 polynomial
// for e^r (relative error near 2e-7); written without branches so that the
// loops calling it vectorise.
inline float expApprox(float x)
{
    x = std::min(std::max(x, -87.0f), 88.0f);
    const float k = std::floor(x * 1.44269504f + 0.5f);
    const float r = x - k * 0.693359375f + k * 2.12194440e-4f;
    float p = 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    p = p * r * r + r + 1.0f;
    const int32_t bits = (int32_t(k) + 127) << 23;
    float scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return p * scale;
}

// The reductions keep eight independent lanes, so that they vectorise
// without licence to reorder floating-point sums.
QVW_VECTORISED float maxFloats(const float *x, int n)
{
    float lanes[8];
    std::fill(lanes, lanes + 8, x[0]);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; ++j)
            lanes[j] = lanes[j] > x[i + j] ? lanes[j] : x[i + j];
    float max = *std::max_element(lanes, lanes + 8);
    for (; i < n; ++i)
        max = std::max(max, x[i]);
    return max;
}

QVW_VECTORISED float sumExpShifted(const float *x, int n, float shift)
{
    float lanes[8] = {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; ++j)
            lanes[j] += expApprox(x[i + j] - shift);
    float sum = 0;
    for (int j = 0; j < 8; ++j)
        sum += lanes[j];
    for (; i < n; ++i)
        sum += expApprox(x[i] - shift);
    return sum;
}

QVW_VECTORISED void softmaxRows(float *x, int rows, int cols)
{
    for (int r = 0; r < rows; ++r) {
        float *row = x + size_t(r) * size_t(cols);
        const float max = maxFloats(row, cols);
        for (int i = 0; i < cols; ++i)
            row[i] = expApprox(row[i] - max);
        const float inv = 1.0f / sumFloats(row, cols);
        for (int i = 0; i < cols; ++i)
            row[i] *= inv;
    }
}

float logSumExp(const float *x, int n)
{
    const float max = maxFloats(x, n);
    if (std::isinf(max) && max < 0)
        return max;
    return max + std::log(sumExpShifted(x, n, max));
}

QVW_VECTORISED void gelu(float *x, int64_t n)
{
    constexpr float kSqrt2OverPi = 0.7978845608f;
    for (int64_t i = 0; i < n; ++i) {
        const float v = x[i];
        const float u = kSqrt2OverPi * (v + 0.044715f * v * v * v);
        // tanh(u) = 1 − 2 / (e^{2u} + 1)
        const float t = 1.0f - 2.0f / (expApprox(2.0f * u) + 1.0f);
        x[i] = 0.5f * v * (1.0f + t);
    }
}

QVW_VECTORISED void addBias(float *y, const float *bias, int n, int d)
{
    for (int r = 0; r < n; ++r)
        for (int i = 0; i < d; ++i)
            y[size_t(r) * size_t(d) + size_t(i)] += bias[i];
}

// Read once per use at start-up; F16C is not among the names __builtin_cpu_supports knows.
bool hasAvx2F16c()
{
    __builtin_cpu_init();
    unsigned eax, ebx, ecx, edx;
    __asm__("cpuid" : "=a"(eax), "=b"(ebx), "=c"(ecx), "=d"(edx) : "a"(1), "c"(0));
    const bool f16c = (ecx >> 29) & 1;
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && f16c;
}

} // namespace qvw
