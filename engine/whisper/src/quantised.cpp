#include "quantised.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kernels.h"
#include "simd.h"

namespace qvw {
namespace {

#if QVW_HAVE_AVX2

// Widening 8 bits to a float costs two instructions where F16 costs one, but
// decoding is bound by the bytes it reads, and int8 reads half as many.
QVW_AVX2 inline __m256 widen8(const int8_t *q)
{
    return _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(q))));
}

QVW_AVX2 inline __m256 blockDot(const int8_t *q, const float *x)
{
    const __m256 a = _mm256_fmadd_ps(widen8(q + 8), _mm256_loadu_ps(x + 8),
                                     _mm256_mul_ps(widen8(q), _mm256_loadu_ps(x)));
    const __m256 b = _mm256_fmadd_ps(widen8(q + 24), _mm256_loadu_ps(x + 24),
                                     _mm256_mul_ps(widen8(q + 16), _mm256_loadu_ps(x + 16)));
    return _mm256_add_ps(a, b);
}

// Streaming from memory with only the hardware prefetcher, this kernel was
// measured at half the bandwidth the F16 one reaches: it spends twice as long
// on each line, and too few lines were in flight. Asking for the line 2 KB
// ahead, once per 64 bytes, brings it to the full bandwidth. Prefetching past
// the end of the matrix is harmless.
constexpr int kPrefetchAhead = 2048;

// Two running totals, so that consecutive blocks do not wait on each other's
// scaling.
QVW_AVX2 float q8DotAvx2(const int8_t *q, const float *scales, const float *x,
                                                         int blocks)
{
    __m256 total0 = _mm256_setzero_ps(), total1 = _mm256_setzero_ps();
    int b = 0;
    for (; b + 2 <= blocks; b += 2) {
        _mm_prefetch(reinterpret_cast<const char *>(q + b * kQ8Block) + kPrefetchAhead, _MM_HINT_T0);
        total0 = _mm256_fmadd_ps(blockDot(q + b * kQ8Block, x + b * kQ8Block), _mm256_set1_ps(scales[b]),
                                 total0);
        total1 = _mm256_fmadd_ps(blockDot(q + (b + 1) * kQ8Block, x + (b + 1) * kQ8Block),
                                 _mm256_set1_ps(scales[b + 1]), total1);
    }
    if (b < blocks)
        total0 = _mm256_fmadd_ps(blockDot(q + b * kQ8Block, x + b * kQ8Block), _mm256_set1_ps(scales[b]),
                                 total0);
    const __m256 acc = _mm256_add_ps(total0, total1);
    const __m128 half = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
    const __m128 pair = _mm_add_ps(half, _mm_movehl_ps(half, half));
    return _mm_cvtss_f32(_mm_add_ss(pair, _mm_movehdup_ps(pair)));
}

#endif

float q8Dot(const int8_t *q, const float *scales, const float *x, int blocks)
{
#if QVW_HAVE_AVX2
    static const auto chosen = useVectorKernels() ? q8DotAvx2 : q8DotPortable;
    return chosen(q, scales, x, blocks);
#else
    return q8DotPortable(q, scales, x, blocks);
#endif
}

// Per block: scale = max |w| / 127 and q = w / scale rounded to nearest,
// clamped in case rounding of the division lands a hair beyond 127.
void quantiseRowPortable(const float *w, int cols, int8_t *q, float *scales)
{
    for (int b = 0; b < cols / kQ8Block; ++b) {
        const float *block = w + b * kQ8Block;
        float amax = 0;
        for (int i = 0; i < kQ8Block; ++i)
            amax = std::max(amax, std::fabs(block[i]));
        const float scale = scales[b] = amax / 127.0f;
        const float inverse = scale > 0 ? 1.0f / scale : 0.0f;
        for (int i = 0; i < kQ8Block; ++i)
            q[b * kQ8Block + i] = int8_t(std::lrint(std::clamp(block[i] * inverse, -127.0f, 127.0f)));
    }
}

#if QVW_HAVE_AVX2

// The same, eight lanes at a time: loading a model quantises tens of millions
// of weights, and its time has a budget.
QVW_AVX2 void quantiseRowAvx2(const float *w, int cols, int8_t *q,
                                                              float *scales)
{
    const __m256 signless = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 limit = _mm256_set1_ps(127.0f), negativeLimit = _mm256_set1_ps(-127.0f);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int b = 0; b < cols / kQ8Block; ++b) {
        const float *block = w + b * kQ8Block;
        __m256 v[4];
        __m256 amax = _mm256_setzero_ps();
        for (int k = 0; k < 4; ++k) {
            v[k] = _mm256_loadu_ps(block + 8 * k);
            amax = _mm256_max_ps(amax, _mm256_and_ps(v[k], signless));
        }
        __m128 m = _mm_max_ps(_mm256_castps256_ps128(amax), _mm256_extractf128_ps(amax, 1));
        m = _mm_max_ps(m, _mm_movehl_ps(m, m));
        m = _mm_max_ss(m, _mm_movehdup_ps(m));
        const float scale = scales[b] = _mm_cvtss_f32(m) / 127.0f;
        const __m256 inverse = _mm256_set1_ps(scale > 0 ? 1.0f / scale : 0.0f);
        __m256i n[4];
        for (int k = 0; k < 4; ++k) {
            const __m256 x = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(v[k], inverse), negativeLimit), limit);
            n[k] = _mm256_cvtps_epi32(x); // rounds to nearest, ties to even
        }
        // packs works within 128-bit halves; the permutation restores order.
        const __m256i words = _mm256_packs_epi32(n[0], n[1]);
        const __m256i words2 = _mm256_packs_epi32(n[2], n[3]);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packs_epi16(words, words2), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(q + b * kQ8Block), bytes);
    }
}

#endif

void quantiseRow(const float *w, int cols, int8_t *q, float *scales)
{
#if QVW_HAVE_AVX2
    if (useVectorKernels()) {
        quantiseRowAvx2(w, cols, q, scales);
        return;
    }
#endif
    quantiseRowPortable(w, cols, q, scales);
}

} // namespace

float q8DotPortable(const int8_t *q, const float *scales, const float *x, int blocks)
{
    float total = 0;
    for (int b = 0; b < blocks; ++b) {
        float sum = 0;
        for (int i = 0; i < kQ8Block; ++i)
            sum += float(q[b * kQ8Block + i]) * x[b * kQ8Block + i];
        total += sum * scales[b];
    }
    return total;
}

void quantiseRows(Matrix &m)
{
    if (m.cols <= 0 || m.cols % kQ8Block != 0 || (m.f16.empty() && m.f32.empty()))
        return;
    const size_t cols = size_t(m.cols), rows = size_t(m.rows), blocks = cols / kQ8Block;
    m.q8.resize(rows * cols);
    m.q8Scales.resize(rows * blocks);
    std::vector<float> widened(cols);
    for (size_t r = 0; r < rows; ++r) {
        const float *row = m.f32.empty() ? widened.data() : m.f32.data() + r * cols;
        if (!m.f16.empty())
            toFloats(m.f16.data() + r * cols, widened.data(), cols);
        quantiseRow(row, m.cols, m.q8.data() + r * cols, m.q8Scales.data() + r * blocks);
    }
}

void quantiseDecoderWeights(Model &model)
{
    for (DecoderLayer &l : model.decoder)
        for (Linear *linear : {&l.self.query, &l.self.key, &l.self.value, &l.self.out, &l.cross.query, &l.cross.out,
                               &l.mlp1, &l.mlp2})
            quantiseRows(linear->weight);
    quantiseRows(model.tokenEmbedding);
}

void q8RowsProduct(const Matrix &m, const float *x, float *y, int begin, int end)
{
    const size_t cols = size_t(m.cols), blocks = cols / kQ8Block;
    for (int r = begin; r < end; ++r)
        y[r] = q8Dot(m.q8.data() + size_t(r) * cols, m.q8Scales.data() + size_t(r) * blocks, x, int(blocks));
}

} // namespace qvw
