#include "kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "half.h"
#include "matrix_kernels.h"
#include "simd.h"

namespace qvw {
namespace {

// Plain kernels for halves: the portable path, and the reference the vector
// ones are tested against.

float dotHalfPlain(const uint16_t *w, const float *x, int n)
{
    float sum = 0;
    for (int i = 0; i < n; ++i)
        sum += halfToFloat(w[i]) * x[i];
    return sum;
}

void toFloatsPlain(const uint16_t *in, float *out, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = halfToFloat(in[i]);
}

void toHalvesPlain(const float *in, uint16_t *out, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = floatToHalf(in[i]);
}

void attentionScoresPlain(const uint16_t *keys, size_t stride, int rows, const float *q, int dh, float scale,
                          float *scores)
{
    for (int j = 0; j < rows; ++j)
        scores[j] = dotHalfPlain(keys + size_t(j) * stride, q, dh) * scale;
}

void attentionMixPlain(const uint16_t *values, size_t stride, int rows, const float *weights, int dh, float *out)
{
    std::fill(out, out + dh, 0.0f);
    for (int j = 0; j < rows; ++j) {
        const uint16_t *row = values + size_t(j) * stride;
        for (int i = 0; i < dh; ++i)
            out[i] += weights[j] * halfToFloat(row[i]);
    }
}

void attentionScoresQueriesPlain(const uint16_t *keys, size_t stride, int rows, const float *q, size_t qStride,
                                 int count, int dh, float scale, float *scores, size_t scoresStride)
{
    for (int n = 0; n < count; ++n)
        attentionScoresPlain(keys, stride, rows, q + size_t(n) * qStride, dh, scale, scores + size_t(n) * scoresStride);
}

void attentionMixQueriesPlain(const uint16_t *values, size_t stride, int rows, const float *weights,
                              size_t weightsStride, int count, int dh, float *out, size_t outStride)
{
    for (int n = 0; n < count; ++n)
        attentionMixPlain(values, stride, rows, weights + size_t(n) * weightsStride, dh, out + size_t(n) * outStride);
}

#if QVW_HAVE_AVX2

QVW_AVX2 inline __m256 loadHalves(const uint16_t *p)
{
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

QVW_AVX2 inline float horizontalSum(__m256 v)
{
    const __m128 half = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 pair = _mm_add_ps(half, _mm_movehl_ps(half, half));
    return _mm_cvtss_f32(_mm_add_ss(pair, _mm_movehdup_ps(pair)));
}

QVW_AVX2 void toFloatsAvx2(const uint16_t *in, float *out, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, loadHalves(in + i));
    for (; i < n; ++i)
        out[i] = _cvtsh_ss(in[i]);
}

QVW_AVX2 void toHalvesAvx2(const float *in, uint16_t *out, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                         _mm256_cvtps_ph(_mm256_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT));
    for (; i < n; ++i)
        out[i] = floatToHalf(in[i]);
}

// One block of 8·K columns, with the query (or the output) held in K
// registers for the whole pass over the rows. Each pass streams a head's
// keys or values from memory; the hardware prefetcher alone keeps too few
// lines in flight for that, so both lines of the row 16 ahead are asked for.
constexpr int kRowsAhead = 16;

QVW_AVX2 inline void prefetchRow(const uint16_t *row)
{
    _mm_prefetch(reinterpret_cast<const char *>(row), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char *>(row) + 64, _MM_HINT_T0);
}

template <int K>
QVW_AVX2 void scoresBlock(const uint16_t *keys, size_t stride, int rows, const float *q, float *scores)
{
    __m256 query[K];
    for (int k = 0; k < K; ++k)
        query[k] = _mm256_loadu_ps(q + 8 * k);
    for (int j = 0; j < rows; ++j) {
        const uint16_t *row = keys + size_t(j) * stride;
        prefetchRow(row + kRowsAhead * stride);
        __m256 acc = _mm256_setzero_ps();
        for (int k = 0; k < K; ++k)
            acc = _mm256_fmadd_ps(loadHalves(row + 8 * k), query[k], acc);
        scores[j] += horizontalSum(acc);
    }
}

template <int K>
QVW_AVX2 void mixBlock(const uint16_t *values, size_t stride, int rows, const float *weights, float *out)
{
    __m256 acc[K];
    for (int k = 0; k < K; ++k)
        acc[k] = _mm256_setzero_ps();
    for (int j = 0; j < rows; ++j) {
        const uint16_t *row = values + size_t(j) * stride;
        prefetchRow(row + kRowsAhead * stride);
        const __m256 w = _mm256_set1_ps(weights[j]);
        for (int k = 0; k < K; ++k)
            acc[k] = _mm256_fmadd_ps(w, loadHalves(row + 8 * k), acc[k]);
    }
    for (int k = 0; k < K; ++k)
        _mm256_storeu_ps(out + 8 * k, acc[k]);
}

QVW_AVX2 void attentionScoresAvx2(const uint16_t *keys, size_t stride, int rows, const float *q, int dh, float scale,
                                  float *scores)
{
    if (dh % 8 != 0) {
        attentionScoresPlain(keys, stride, rows, q, dh, scale, scores);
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

QVW_AVX2 void attentionMixAvx2(const uint16_t *values, size_t stride, int rows, const float *weights, int dh,
                               float *out)
{
    if (dh % 8 != 0) {
        attentionMixPlain(values, stride, rows, weights, dh, out);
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

// Several queries over one head of the cross cache, for heads 64 wide as in
// every whisper model. A group of up to five queries keeps its accumulators in
// registers: one per query for the scores, and for the mix two column blocks
// per query, the rows being walked once per 16 columns.
constexpr int kHeadWidth = 64;
constexpr int kQueriesPerGroup = 5;

// Calls run(size, first) for each group of queries, the size as a constant
// for the kernels' templates. The groups are as even as the limit allows:
// 8 queries as 4 + 4, not 5 + 3.
template <typename Run>
void forEachGroup(int count, Run run)
{
    for (int first = 0, size = 0; first < count; first += size) {
        const int groups = (count - first + kQueriesPerGroup - 1) / kQueriesPerGroup;
        size = (count - first + groups - 1) / groups;
        switch (size) {
        case 1: run(std::integral_constant<int, 1>(), first); break;
        case 2: run(std::integral_constant<int, 2>(), first); break;
        case 3: run(std::integral_constant<int, 3>(), first); break;
        case 4: run(std::integral_constant<int, 4>(), first); break;
        default: run(std::integral_constant<int, kQueriesPerGroup>(), first); break;
        }
    }
}

template <int Q>
QVW_AVX2 void scoresQueries(const uint16_t *keys, size_t stride, int rows, const float *q, size_t qStride,
                            float scale, float *scores, size_t scoresStride)
{
    for (int j = 0; j < rows; ++j) {
        const uint16_t *row = keys + size_t(j) * stride;
        prefetchRow(row + kRowsAhead * stride);
        __m256 acc[Q];
        for (int n = 0; n < Q; ++n)
            acc[n] = _mm256_setzero_ps();
        for (int k = 0; k < kHeadWidth / 8; ++k) {
            const __m256 key = loadHalves(row + 8 * k);
            for (int n = 0; n < Q; ++n)
                acc[n] = _mm256_fmadd_ps(key, _mm256_loadu_ps(q + size_t(n) * qStride + 8 * k), acc[n]);
        }
        for (int n = 0; n < Q; ++n)
            scores[size_t(n) * scoresStride + size_t(j)] = horizontalSum(acc[n]) * scale;
    }
}

template <int Q>
QVW_AVX2 void mixQueries(const uint16_t *values, size_t stride, int rows, const float *weights, size_t weightsStride,
                         float *out, size_t outStride)
{
    for (int c = 0; c < kHeadWidth; c += 16) {
        __m256 acc[Q][2];
        for (int n = 0; n < Q; ++n)
            acc[n][0] = acc[n][1] = _mm256_setzero_ps();
        for (int j = 0; j < rows; ++j) {
            const uint16_t *row = values + size_t(j) * stride + c;
            prefetchRow(row + kRowsAhead * stride);
            const __m256 low = loadHalves(row), high = loadHalves(row + 8);
            for (int n = 0; n < Q; ++n) {
                const __m256 w = _mm256_broadcast_ss(weights + size_t(n) * weightsStride + size_t(j));
                acc[n][0] = _mm256_fmadd_ps(w, low, acc[n][0]);
                acc[n][1] = _mm256_fmadd_ps(w, high, acc[n][1]);
            }
        }
        for (int n = 0; n < Q; ++n) {
            _mm256_storeu_ps(out + size_t(n) * outStride + size_t(c), acc[n][0]);
            _mm256_storeu_ps(out + size_t(n) * outStride + size_t(c) + 8, acc[n][1]);
        }
    }
}

QVW_AVX2 void attentionScoresQueriesAvx2(const uint16_t *keys, size_t stride, int rows, const float *q,
                                         size_t qStride, int count, int dh, float scale, float *scores,
                                         size_t scoresStride)
{
    if (dh != kHeadWidth) {
        for (int n = 0; n < count; ++n)
            attentionScoresAvx2(keys, stride, rows, q + size_t(n) * qStride, dh, scale, scores + size_t(n) * scoresStride);
        return;
    }
    forEachGroup(count, [&](auto size, int first) QVW_AVX2 {
        scoresQueries<size.value>(keys, stride, rows, q + size_t(first) * qStride, qStride, scale,
                                  scores + size_t(first) * scoresStride, scoresStride);
    });
}

QVW_AVX2 void attentionMixQueriesAvx2(const uint16_t *values, size_t stride, int rows, const float *weights,
                                      size_t weightsStride, int count, int dh, float *out, size_t outStride)
{
    if (dh != kHeadWidth) {
        for (int n = 0; n < count; ++n)
            attentionMixAvx2(values, stride, rows, weights + size_t(n) * weightsStride, dh, out + size_t(n) * outStride);
        return;
    }
    forEachGroup(count, [&](auto size, int first) QVW_AVX2 {
        mixQueries<size.value>(values, stride, rows, weights + size_t(first) * weightsStride, weightsStride,
                               out + size_t(first) * outStride, outStride);
    });
}

#endif

// Element-wise loops: one body each, compiled into a copy per path. The
// reductions and the exponentials work on GCC's generic vectors of L lanes,
// which each copy turns into its own instructions: L = 16 is one AVX-512
// register, 8 one AVX2 register, 4 one SSE or NEON register.

template <int L>
struct Lanes {
    typedef float Floats __attribute__((vector_size(4 * L)));
    typedef int32_t Ints __attribute__((vector_size(4 * L)));
};

template <typename V>
QVW_INLINE void load(V &v, const float *p)
{
    std::memcpy(&v, p, sizeof v);
}

template <typename V>
QVW_INLINE void store(const V &v, float *p)
{
    std::memcpy(p, &v, sizeof v);
}

template <typename V>
QVW_INLINE float sumOf(const V &v)
{
    float sum = 0;
    for (size_t j = 0; j < sizeof v / sizeof(float); ++j)
        sum += v[j];
    return sum;
}

// e^x by range reduction to e^r · 2^k with |r| ≤ ln 2 / 2 (k rounded by the
// float addition of 1.5 · 2^23, which leaves an integer in the low bits) and
// a degree-6 polynomial for e^r; relative error near 2e-7. Written for a
// float or a vector of them alike, without branches.
template <typename F, typename I>
QVW_INLINE void expInPlace(F &x)
{
    constexpr float kRound = 12582912.0f;
    x = x < -87.0f ? F{} - 87.0f : x;
    x = x > 88.0f ? F{} + 88.0f : x;
    const F k = (x * 1.44269504f + kRound) - kRound;
    const F r = x - k * 0.693359375f + k * 2.12194440e-4f;
    F p = r * 1.9875691500e-4f + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    p = p * r * r + r + 1.0f;
    I bits;
    if constexpr (sizeof(F) == sizeof(float))
        bits = (I(k) + 127) << 23;
    else
        bits = (__builtin_convertvector(k, I) + 127) << 23;
    F scale;
    std::memcpy(&scale, &bits, sizeof scale);
    x = p * scale;
}

QVW_INLINE float expApprox(float x)
{
    expInPlace<float, int32_t>(x);
    return x;
}

template <int L>
QVW_INLINE float maxFloatsBody(const float *x, int n)
{
    typename Lanes<L>::Floats lanes = x[0] + typename Lanes<L>::Floats{}, v;
    int i = 0;
    for (; i + L <= n; i += L) {
        load(v, x + i);
        lanes = v > lanes ? v : lanes;
    }
    float max = lanes[0];
    for (int j = 1; j < L; ++j)
        max = max > lanes[j] ? max : lanes[j];
    for (; i < n; ++i)
        max = max > x[i] ? max : x[i];
    return max;
}

// Σ e^(x_i − shift), and with `out` each e^(x_i − shift) stored there.
template <int L>
QVW_INLINE float sumExpShiftedBody(const float *x, int n, float shift, float *out)
{
    using Floats = typename Lanes<L>::Floats;
    Floats lanes = {}, v;
    int i = 0;
    for (; i + L <= n; i += L) {
        load(v, x + i);
        v -= shift;
        expInPlace<Floats, typename Lanes<L>::Ints>(v);
        if (out)
            store(v, out + i);
        lanes += v;
    }
    float sum = sumOf(lanes);
    for (; i < n; ++i) {
        const float e = expApprox(x[i] - shift);
        if (out)
            out[i] = e;
        sum += e;
    }
    return sum;
}

template <int L>
QVW_INLINE void softmaxRowsBody(float *x, int rows, int cols)
{
    for (int r = 0; r < rows; ++r) {
        float *row = x + size_t(r) * size_t(cols);
        const float inv = 1.0f / sumExpShiftedBody<L>(row, cols, maxFloatsBody<L>(row, cols), row);
        for (int i = 0; i < cols; ++i)
            row[i] *= inv;
    }
}

QVW_INLINE void geluBody(float *x, int64_t n)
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

QVW_INLINE void normaliseRowBody(const float *x, const float *gamma, const float *beta, int d, float *y)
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

QVW_INLINE void addBiasBody(float *y, const float *bias, int n, int d)
{
    for (int r = 0; r < n; ++r)
        for (int i = 0; i < d; ++i)
            y[size_t(r) * size_t(d) + size_t(i)] += bias[i];
}

// The table of kernels of one path.
struct Kernels {
    void (*toFloats)(const uint16_t *, float *, size_t);
    void (*toHalves)(const float *, uint16_t *, size_t);
    void (*attentionScores)(const uint16_t *, size_t, int, const float *, int, float, float *);
    void (*attentionMix)(const uint16_t *, size_t, int, const float *, int, float *);
    void (*attentionScoresQueries)(const uint16_t *, size_t, int, const float *, size_t, int, int, float, float *,
                                   size_t);
    void (*attentionMixQueries)(const uint16_t *, size_t, int, const float *, size_t, int, int, float *, size_t);
    float (*maxFloats)(const float *, int);
    float (*sumExpShifted)(const float *, int, float);
    void (*softmaxRows)(float *, int, int);
    void (*gelu)(float *, int64_t);
    void (*normaliseRow)(const float *, const float *, const float *, int, float *);
    void (*addBias)(float *, const float *, int, int);
};

// Wraps a shared body in a function compiled with the given attributes.
#define QVW_ELEMENTWISE_SET(ATTRIBUTES, L)                                                                           \
    [](const float *x, int n) ATTRIBUTES { return maxFloatsBody<L>(x, n); },                                      \
        [](const float *x, int n, float shift) ATTRIBUTES { return sumExpShiftedBody<L>(x, n, shift, nullptr); }, \
        [](float *x, int rows, int cols) ATTRIBUTES { softmaxRowsBody<L>(x, rows, cols); },                       \
        [](float *x, int64_t n) ATTRIBUTES { geluBody(x, n); },                                                   \
        [](const float *x, const float *g, const float *b, int d, float *y) ATTRIBUTES {                          \
            normaliseRowBody(x, g, b, d, y);                                                                     \
        },                                                                                                        \
        [](float *y, const float *bias, int n, int d) ATTRIBUTES { addBiasBody(y, bias, n, d); }

const Kernels kPlainKernels = {
    toFloatsPlain, toHalvesPlain, attentionScoresPlain, attentionMixPlain, attentionScoresQueriesPlain,
    attentionMixQueriesPlain, QVW_ELEMENTWISE_SET(, 4),
};

#if QVW_HAVE_AVX2
const Kernels kAvx2Kernels = {
    toFloatsAvx2, toHalvesAvx2, attentionScoresAvx2, attentionMixAvx2, attentionScoresQueriesAvx2,
    attentionMixQueriesAvx2, QVW_ELEMENTWISE_SET(QVW_AVX2, 8),
};

const Kernels kAvx512Kernels = {
    toFloatsAvx2, toHalvesAvx2, attentionScoresAvx2, attentionMixAvx2, attentionScoresQueriesAvx2,
    attentionMixQueriesAvx2, QVW_ELEMENTWISE_SET(QVW_AVX512, 16),
};
#endif

const Kernels &kernelsFor(KernelPath path)
{
    switch (path) {
#if QVW_HAVE_AVX2
    case KernelPath::avx512: return kAvx512Kernels;
    case KernelPath::avx2: return kAvx2Kernels;
#endif
    default: return kPlainKernels;
    }
}

const Kernels &kernels()
{
    static const Kernels &chosen = kernelsFor(kernelPath());
    return chosen;
}

} // namespace

void matrixVectors(const Matrix &w, const float *x, int count, float *y, ThreadPool &pool)
{
    const RowsDots dots = rowsDots(w.type);
    pool.run([&](int part) {
        const auto [begin, end] = partRange(w.rows, pool.size(), part);
        dots(w.row(begin), w.rowBytes(), end - begin, w.cols, x, size_t(w.cols), count, y + begin, size_t(w.rows));
    });
}

void linearVectors(const Linear &layer, const float *x, int count, float *y, ThreadPool &pool)
{
    matrixVectors(layer.weight, x, count, y, pool);
    if (!layer.bias.empty())
        addBias(y, layer.bias.data(), count, layer.weight.rows);
}

void attentionScores(const uint16_t *keys, size_t stride, int rows, const float *q, int dh, float scale,
                     float *scores)
{
    kernels().attentionScores(keys, stride, rows, q, dh, scale, scores);
}

void attentionMix(const uint16_t *values, size_t stride, int rows, const float *weights, int dh, float *out)
{
    kernels().attentionMix(values, stride, rows, weights, dh, out);
}

void attentionScoresQueries(const uint16_t *keys, size_t stride, int rows, const float *q, size_t qStride, int count,
                            int dh, float scale, float *scores, size_t scoresStride)
{
    kernels().attentionScoresQueries(keys, stride, rows, q, qStride, count, dh, scale, scores, scoresStride);
}

void attentionMixQueries(const uint16_t *values, size_t stride, int rows, const float *weights, size_t weightsStride,
                         int count, int dh, float *out, size_t outStride)
{
    kernels().attentionMixQueries(values, stride, rows, weights, weightsStride, count, dh, out, outStride);
}

void toHalves(const float *in, uint16_t *out, size_t n)
{
    kernels().toHalves(in, out, n);
}

void toFloats(const uint16_t *in, float *out, size_t n)
{
    kernels().toFloats(in, out, n);
}

void layerNorm(const LayerNorm &norm, const float *x, int n, int d, float *y)
{
    const auto normalise = kernels().normaliseRow;
    for (int r = 0; r < n; ++r)
        normalise(x + size_t(r) * size_t(d), norm.weight.data(), norm.bias.data(), d, y + size_t(r) * size_t(d));
}

void softmaxRows(float *x, int rows, int cols)
{
    kernels().softmaxRows(x, rows, cols);
}

float logSumExp(const float *x, int n)
{
    const float max = kernels().maxFloats(x, n);
    if (std::isinf(max) && max < 0)
        return max;
    return max + std::log(kernels().sumExpShifted(x, n, max));
}

void gelu(float *x, int64_t n)
{
    kernels().gelu(x, n);
}

void addBias(float *y, const float *bias, int n, int d)
{
    kernels().addBias(y, bias, n, d);
}

} // namespace qvw
