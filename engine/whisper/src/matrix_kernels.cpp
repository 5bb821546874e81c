#include "matrix_kernels.h"

#include <cstring>

#include "half.h"
#include "kernels.h"
#include "simd.h"

namespace qvw {
namespace {

constexpr int kBlock = 32;

float dotFloatsPlain(const uint8_t *row, const float *x, int cols)
{
    const float *w = reinterpret_cast<const float *>(row);
    float sum = 0;
    for (int i = 0; i < cols; ++i)
        sum += w[i] * x[i];
    return sum;
}

float dotHalvesPlain(const uint8_t *row, const float *x, int cols)
{
    float sum = 0;
    for (int i = 0; i < cols; ++i) {
        uint16_t h;
        std::memcpy(&h, row + 2 * i, sizeof h);
        sum += halfToFloat(h) * x[i];
    }
    return sum;
}

// Block types: each block decoded to floats, then its dot product.
template <TensorType Type>
float dotBlocksPlain(const uint8_t *row, const float *x, int cols)
{
    const size_t bytes = blockBytes(Type);
    float sum = 0;
    float w[kBlock];
    for (int b = 0; b < cols / kBlock; ++b) {
        decodeElements(Type, row + size_t(b) * bytes, kBlock, w);
        float block = 0;
        for (int i = 0; i < kBlock; ++i)
            block += w[i] * x[b * kBlock + i];
        sum += block;
    }
    return sum;
}

#if QVW_HAVE_AVX2

// Streaming a matrix from memory, the hardware prefetcher alone keeps too few
// lines in flight; asking for the line 2 KB ahead once per 64 bytes read
// brings the products to the memory's bandwidth. Prefetching past the end of
// the matrix is harmless.
constexpr int kPrefetchAhead = 2048;

QVW_AVX2 inline void prefetch(const uint8_t *p)
{
    _mm_prefetch(reinterpret_cast<const char *>(p) + kPrefetchAhead, _MM_HINT_T0);
}

QVW_AVX2 inline float sumLanes(__m256 v)
{
    const __m128 half = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 pair = _mm_add_ps(half, _mm_movehl_ps(half, half));
    return _mm_cvtss_f32(_mm_add_ss(pair, _mm_movehdup_ps(pair)));
}

QVW_AVX2 float dotFloatsAvx2(const uint8_t *row, const float *x, int cols)
{
    const float *w = reinterpret_cast<const float *>(row);
    __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
    int i = 0;
    for (; i + 16 <= cols; i += 16) {
        prefetch(row + 4 * size_t(i));
        acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(w + i), _mm256_loadu_ps(x + i), acc0);
        acc1 = _mm256_fmadd_ps(_mm256_loadu_ps(w + i + 8), _mm256_loadu_ps(x + i + 8), acc1);
    }
    float sum = sumLanes(_mm256_add_ps(acc0, acc1));
    for (; i < cols; ++i)
        sum += w[i] * x[i];
    return sum;
}

QVW_AVX2 inline __m256 loadHalves(const uint8_t *p)
{
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

QVW_AVX2 float dotHalvesAvx2(const uint8_t *row, const float *x, int cols)
{
    __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
    __m256 acc2 = _mm256_setzero_ps(), acc3 = _mm256_setzero_ps();
    int i = 0;
    for (; i + 32 <= cols; i += 32) {
        const uint8_t *w = row + 2 * size_t(i);
        prefetch(w);
        acc0 = _mm256_fmadd_ps(loadHalves(w), _mm256_loadu_ps(x + i), acc0);
        acc1 = _mm256_fmadd_ps(loadHalves(w + 16), _mm256_loadu_ps(x + i + 8), acc1);
        acc2 = _mm256_fmadd_ps(loadHalves(w + 32), _mm256_loadu_ps(x + i + 16), acc2);
        acc3 = _mm256_fmadd_ps(loadHalves(w + 48), _mm256_loadu_ps(x + i + 24), acc3);
    }
    float sum = sumLanes(_mm256_add_ps(_mm256_add_ps(acc0, acc1), _mm256_add_ps(acc2, acc3)));
    for (; i < cols; ++i) {
        uint16_t h;
        std::memcpy(&h, row + 2 * i, sizeof h);
        sum += halfToFloat(h) * x[i];
    }
    return sum;
}

QVW_AVX2 inline float halfAt(const uint8_t *p)
{
    uint16_t h;
    std::memcpy(&h, p, sizeof h);
    return _cvtsh_ss(h);
}

// Σ q_i · x_i over one block of 32 signed bytes, as eight partial sums.
QVW_AVX2 inline __m256 blockProduct(__m256i q, const float *x)
{
    const __m128i lo = _mm256_castsi256_si128(q), hi = _mm256_extracti128_si256(q, 1);
    const __m256 q0 = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(lo));
    const __m256 q1 = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_srli_si128(lo, 8)));
    const __m256 q2 = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(hi));
    const __m256 q3 = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_srli_si128(hi, 8)));
    const __m256 a = _mm256_fmadd_ps(q1, _mm256_loadu_ps(x + 8), _mm256_mul_ps(q0, _mm256_loadu_ps(x)));
    const __m256 b = _mm256_fmadd_ps(q3, _mm256_loadu_ps(x + 24), _mm256_mul_ps(q2, _mm256_loadu_ps(x + 16)));
    return _mm256_add_ps(a, b);
}

QVW_AVX2 inline __m256 blockSum(const float *x)
{
    return _mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(x), _mm256_loadu_ps(x + 8)),
                         _mm256_add_ps(_mm256_loadu_ps(x + 16), _mm256_loadu_ps(x + 24)));
}

// The 32 four-bit values of a block: low nibbles are elements 0..15, high
// nibbles 16..31.
QVW_AVX2 inline __m256i nibbles(const uint8_t *qs)
{
    const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i *>(qs));
    const __m128i low = _mm_set1_epi8(0x0f);
    return _mm256_set_m128i(_mm_and_si128(_mm_srli_epi16(packed, 4), low), _mm_and_si128(packed, low));
}

// The fifth bits of a Q5 block, bit j of the word for element j, as 0x10 bytes.
QVW_AVX2 inline __m256i fifthBits(const uint8_t *qh)
{
    uint32_t word;
    std::memcpy(&word, qh, sizeof word);
    const __m256i spread = _mm256_shuffle_epi8(
        _mm256_set1_epi32(int32_t(word)),
        _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
    const __m256i bit = _mm256_set1_epi64x(int64_t(0x8040201008040201ULL));
    const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
    return _mm256_and_si256(set, _mm256_set1_epi8(0x10));
}

// Signed-block types (Q8_0, Q4_0, Q5_0): w = d · q.
template <TensorType Type>
QVW_AVX2 inline __m256i signedValues(const uint8_t *block)
{
    if constexpr (Type == TensorType::Q8_0)
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(block + 2));
    else if constexpr (Type == TensorType::Q4_0)
        return _mm256_sub_epi8(nibbles(block + 2), _mm256_set1_epi8(8));
    else
        return _mm256_sub_epi8(_mm256_or_si256(nibbles(block + 6), fifthBits(block + 2)), _mm256_set1_epi8(16));
}

template <TensorType Type>
QVW_AVX2 float dotSignedBlocksAvx2(const uint8_t *row, const float *x, int cols)
{
    const size_t bytes = blockBytes(Type);
    __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
    int b = 0;
    const int blocks = cols / kBlock;
    for (; b + 2 <= blocks; b += 2) {
        const uint8_t *block = row + size_t(b) * bytes;
        prefetch(block);
        acc0 = _mm256_fmadd_ps(blockProduct(signedValues<Type>(block), x + b * kBlock),
                               _mm256_set1_ps(halfAt(block)), acc0);
        acc1 = _mm256_fmadd_ps(blockProduct(signedValues<Type>(block + bytes), x + (b + 1) * kBlock),
                               _mm256_set1_ps(halfAt(block + bytes)), acc1);
    }
    if (b < blocks) {
        const uint8_t *block = row + size_t(b) * bytes;
        acc0 = _mm256_fmadd_ps(blockProduct(signedValues<Type>(block), x + b * kBlock),
                               _mm256_set1_ps(halfAt(block)), acc0);
    }
    return sumLanes(_mm256_add_ps(acc0, acc1));
}

// Blocks with a minimum (Q4_1, Q5_1): w = d · q + m, so Σ w·x = d · Σ q·x + m · Σ x.
template <TensorType Type>
QVW_AVX2 float dotOffsetBlocksAvx2(const uint8_t *row, const float *x, int cols)
{
    const size_t bytes = blockBytes(Type);
    __m256 acc = _mm256_setzero_ps();
    for (int b = 0; b < cols / kBlock; ++b) {
        const uint8_t *block = row + size_t(b) * bytes;
        prefetch(block);
        const __m256i q = Type == TensorType::Q4_1 ? nibbles(block + 4)
                                                   : _mm256_or_si256(nibbles(block + 8), fifthBits(block + 4));
        const float *xb = x + b * kBlock;
        acc = _mm256_fmadd_ps(blockProduct(q, xb), _mm256_set1_ps(halfAt(block)), acc);
        acc = _mm256_fmadd_ps(blockSum(xb), _mm256_set1_ps(halfAt(block + 2)), acc);
    }
    return sumLanes(acc);
}

#endif

RowDot plainFor(TensorType type)
{
    switch (type) {
    case TensorType::F32: return dotFloatsPlain;
    case TensorType::F16: return dotHalvesPlain;
    case TensorType::Q4_0: return dotBlocksPlain<TensorType::Q4_0>;
    case TensorType::Q4_1: return dotBlocksPlain<TensorType::Q4_1>;
    case TensorType::Q5_0: return dotBlocksPlain<TensorType::Q5_0>;
    case TensorType::Q5_1: return dotBlocksPlain<TensorType::Q5_1>;
    case TensorType::Q8_0: return dotBlocksPlain<TensorType::Q8_0>;
    }
    return dotFloatsPlain;
}

#if QVW_HAVE_AVX2
RowDot avx2For(TensorType type)
{
    switch (type) {
    case TensorType::F32: return dotFloatsAvx2;
    case TensorType::F16: return dotHalvesAvx2;
    case TensorType::Q4_0: return dotSignedBlocksAvx2<TensorType::Q4_0>;
    case TensorType::Q4_1: return dotOffsetBlocksAvx2<TensorType::Q4_1>;
    case TensorType::Q5_0: return dotSignedBlocksAvx2<TensorType::Q5_0>;
    case TensorType::Q5_1: return dotOffsetBlocksAvx2<TensorType::Q5_1>;
    case TensorType::Q8_0: return dotSignedBlocksAvx2<TensorType::Q8_0>;
    }
    return dotFloatsAvx2;
}
#endif

} // namespace

RowDot plainRowDot(TensorType type)
{
    return plainFor(type);
}

RowDot rowDot(TensorType type)
{
#if QVW_HAVE_AVX2
    if (useVectorKernels())
        return avx2For(type);
#endif
    return plainFor(type);
}

void rowToFloats(const Matrix &m, int r, float *out)
{
    if (m.type == TensorType::F16)
        toFloats(reinterpret_cast<const uint16_t *>(m.row(r)), out, size_t(m.cols));
    else
        decodeElements(m.type, m.row(r), m.cols, out);
}

void matrixToFloats(const Matrix &m, float *out)
{
    if (m.type == TensorType::F16)
        toFloats(reinterpret_cast<const uint16_t *>(m.data.data()), out, size_t(m.rows) * size_t(m.cols));
    else
        decodeElements(m.type, m.data.data(), int64_t(m.rows) * m.cols, out);
}

} // namespace qvw
