// The row products on AVX2 with FMA and F16C.
#include "row_dots.h"

#include <cstring>

#include "half.h"

#if QVW_HAVE_AVX2

namespace qvw {
namespace {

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

QVW_AVX2 inline __m256 loadHalves(const uint8_t *p)
{
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

QVW_AVX2 inline float halfAt(const uint8_t *p)
{
    uint16_t h;
    std::memcpy(&h, p, sizeof h);
    return _cvtsh_ss(h);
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

// Blocks with a minimum (Q4_1, Q5_1): w = d · q + m, q unsigned.
template <TensorType Type>
QVW_AVX2 inline __m256i offsetValues(const uint8_t *block)
{
    if constexpr (Type == TensorType::Q4_1)
        return nibbles(block + 4);
    else
        return _mm256_or_si256(nibbles(block + 8), fifthBits(block + 4));
}

template <TensorType Type>
constexpr bool hasMinimum()
{
    return Type == TensorType::Q4_1 || Type == TensorType::Q5_1;
}

// Each kernel decodes a stretch of the row into registers once and
// multiplies it into G vectors, each vector's sum accumulated alone, in the
// same order whatever G is. Block values are summed with x block by block,
// then scaled: Σ w·x = d · Σ q·x, plus m · Σ x for the types with a minimum.

QVW_AVX2 inline void widenBytes(__m256i q, __m256 (&v)[4])
{
    const __m128i lo = _mm256_castsi256_si128(q), hi = _mm256_extracti128_si256(q, 1);
    v[0] = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(lo));
    v[1] = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_srli_si128(lo, 8)));
    v[2] = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(hi));
    v[3] = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_srli_si128(hi, 8)));
}

// Σ q_i · x_i over one block, its values widened, as eight partial sums.
QVW_AVX2 inline __m256 widenedBlockProduct(const __m256 (&q)[4], const float *x)
{
    const __m256 a = _mm256_fmadd_ps(q[1], _mm256_loadu_ps(x + 8), _mm256_mul_ps(q[0], _mm256_loadu_ps(x)));
    const __m256 b = _mm256_fmadd_ps(q[3], _mm256_loadu_ps(x + 24), _mm256_mul_ps(q[2], _mm256_loadu_ps(x + 16)));
    return _mm256_add_ps(a, b);
}

template <TensorType Type>
QVW_AVX2 inline __m256 loadWide(const uint8_t *p)
{
    if constexpr (Type == TensorType::F16)
        return loadHalves(p);
    else
        return _mm256_loadu_ps(reinterpret_cast<const float *>(p));
}

template <TensorType Type>
QVW_AVX2 inline float wideElement(const uint8_t *row, int i)
{
    if constexpr (Type == TensorType::F16) {
        return halfAt(row + 2 * size_t(i));
    } else {
        float f;
        std::memcpy(&f, row + 4 * size_t(i), sizeof f);
        return f;
    }
}

// F32 and F16 rows, two at a time: each vector of x loaded serves both
// rows, which keeps the loads below the multiplications.
template <TensorType Type>
struct WideDots {
    static constexpr size_t kElementBytes = Type == TensorType::F16 ? 2 : 4;

    template <int G>
    QVW_AVX2 static void pair(const uint8_t *row0, const uint8_t *row1, int cols, const float *x, size_t xStride,
                              float *y, size_t yStride)
    {
        __m256 acc0[G], acc1[G];
        for (int k = 0; k < G; ++k)
            acc0[k] = acc1[k] = _mm256_setzero_ps();
        int i = 0;
        for (; i + 8 <= cols; i += 8) {
            const uint8_t *a = row0 + kElementBytes * size_t(i), *b = row1 + kElementBytes * size_t(i);
            prefetch(a);
            prefetch(b);
            const __m256 wa = loadWide<Type>(a), wb = loadWide<Type>(b);
            for (int k = 0; k < G; ++k) {
                __m256 xv = _mm256_loadu_ps(x + size_t(k) * xStride + i);
                // Held in a register for both rows: left to itself the
                // compiler loads it once per multiplication, and the loads
                // then outnumber what the processor issues per cycle.
                __asm__("" : "+x"(xv));
                acc0[k] = _mm256_fmadd_ps(wa, xv, acc0[k]);
                acc1[k] = _mm256_fmadd_ps(wb, xv, acc1[k]);
            }
        }
        for (int k = 0; k < G; ++k) {
            const float *xk = x + size_t(k) * xStride;
            float sum0 = sumLanes(acc0[k]), sum1 = sumLanes(acc1[k]);
            for (int j = i; j < cols; ++j) {
                sum0 += wideElement<Type>(row0, j) * xk[j];
                sum1 += wideElement<Type>(row1, j) * xk[j];
            }
            y[size_t(k) * yStride] = sum0;
            y[size_t(k) * yStride + 1] = sum1;
        }
    }

    template <int G>
    QVW_AVX2 static void single(const uint8_t *row, int cols, const float *x, size_t xStride, float *y,
                                size_t yStride)
    {
        __m256 acc[G];
        for (int k = 0; k < G; ++k)
            acc[k] = _mm256_setzero_ps();
        int i = 0;
        for (; i + 8 <= cols; i += 8) {
            const uint8_t *w = row + kElementBytes * size_t(i);
            prefetch(w);
            const __m256 w0 = loadWide<Type>(w);
            for (int k = 0; k < G; ++k)
                acc[k] = _mm256_fmadd_ps(w0, _mm256_loadu_ps(x + size_t(k) * xStride + i), acc[k]);
        }
        for (int k = 0; k < G; ++k) {
            const float *xk = x + size_t(k) * xStride;
            float sum = sumLanes(acc[k]);
            for (int j = i; j < cols; ++j)
                sum += wideElement<Type>(row, j) * xk[j];
            y[size_t(k) * yStride] = sum;
        }
    }

    template <int G>
    QVW_AVX2 static void run(const uint8_t *rows, size_t rowBytes, int rowCount, int cols, const float *x,
                             size_t xStride, float *y, size_t yStride)
    {
        int r = 0;
        for (; r + 2 <= rowCount; r += 2)
            pair<G>(rows + size_t(r) * rowBytes, rows + size_t(r + 1) * rowBytes, cols, x, xStride, y + r, yStride);
        if (r < rowCount)
            single<G>(rows + size_t(r) * rowBytes, cols, x, xStride, y + r, yStride);
    }
};

// Block rows are taken one at a time: a block's 32 values widened to floats
// once serve every vector.
template <typename Rows>
struct RowByRow {
    template <int G>
    QVW_AVX2 static void run(const uint8_t *rows, size_t rowBytes, int rowCount, int cols, const float *x,
                             size_t xStride, float *y, size_t yStride)
    {
        for (int r = 0; r < rowCount; ++r)
            Rows::template row<G>(rows + size_t(r) * rowBytes, cols, x, xStride, y + r, yStride);
    }
};

// Every block type: w = d · q, plus m where the type has a minimum.
template <TensorType Type>
struct BlockDots : RowByRow<BlockDots<Type>> {
    template <int G>
    QVW_AVX2 static void row(const uint8_t *row, int cols, const float *x, size_t xStride, float *y, size_t yStride)
    {
        const size_t bytes = blockBytes(Type);
        __m256 acc[G];
        for (int k = 0; k < G; ++k)
            acc[k] = _mm256_setzero_ps();
        for (int b = 0; b < cols / kBlock; ++b) {
            const uint8_t *block = row + size_t(b) * bytes;
            prefetch(block);
            __m256 q[4];
            widenBytes(hasMinimum<Type>() ? offsetValues<Type>(block) : signedValues<Type>(block), q);
            const __m256 d = _mm256_set1_ps(halfAt(block));
            for (int k = 0; k < G; ++k) {
                const float *xb = x + size_t(k) * xStride + b * kBlock;
                acc[k] = _mm256_fmadd_ps(widenedBlockProduct(q, xb), d, acc[k]);
                if constexpr (hasMinimum<Type>())
                    acc[k] = _mm256_fmadd_ps(blockSum(xb), _mm256_set1_ps(halfAt(block + 2)), acc[k]);
            }
        }
        for (int k = 0; k < G; ++k)
            y[size_t(k) * yStride] = sumLanes(acc[k]);
    }
};

template <typename Kernel>
void rowsDotsAvx2(const uint8_t *rows, size_t rowBytes, int rowCount, int cols, const float *x, size_t xStride,
                  int count, float *y, size_t yStride)
{
    static constexpr GroupDots kByGroup[kMaxGroup] = {Kernel::template run<1>, Kernel::template run<2>,
                                                      Kernel::template run<3>, Kernel::template run<4>,
                                                      Kernel::template run<5>};
    inGroups(kByGroup, rows, rowBytes, rowCount, cols, x, xStride, count, y, yStride);
}

} // namespace

RowsDots avx2RowsDots(TensorType type)
{
    switch (type) {
    case TensorType::F32: return rowsDotsAvx2<WideDots<TensorType::F32>>;
    case TensorType::F16: return rowsDotsAvx2<WideDots<TensorType::F16>>;
    case TensorType::Q4_0: return rowsDotsAvx2<BlockDots<TensorType::Q4_0>>;
    case TensorType::Q4_1: return rowsDotsAvx2<BlockDots<TensorType::Q4_1>>;
    case TensorType::Q5_0: return rowsDotsAvx2<BlockDots<TensorType::Q5_0>>;
    case TensorType::Q5_1: return rowsDotsAvx2<BlockDots<TensorType::Q5_1>>;
    case TensorType::Q8_0: return rowsDotsAvx2<BlockDots<TensorType::Q8_0>>;
    }
    return rowsDotsAvx2<WideDots<TensorType::F32>>;
}

} // namespace qvw

#endif
