// The row products on AVX-512. Each stretch of 32 elements of a row is
// decoded into two registers of floats (halves widened, block values scaled
// and offset), then multiplied into one vector or into several.
#include "row_dots.h"

#include <algorithm>
#include <cstring>

#if QVW_HAVE_AVX2

namespace qvw {
namespace {

// Bytes of a row that one stretch of 32 elements takes.
template <TensorType Type>
constexpr size_t kStretchBytes = kBlock / blockElements(Type) * blockBytes(Type);

// Streaming a matrix from memory, the hardware prefetcher alone keeps too few
// lines in flight. Rows are read several at a time, each a stream of its
// own, so every row asks for its lines as far ahead as the rows of a later
// group lie: at least this many bytes, which is what brings the products to
// the memory's bandwidth. Prefetching past the end of a matrix is harmless.
constexpr size_t kPrefetchAhead = 8192;

QVW_AVX512 inline void prefetchLines(const uint8_t *p, size_t bytes)
{
    for (size_t at = 0; at < bytes; at += 64)
        _mm_prefetch(reinterpret_cast<const char *>(p + at), _MM_HINT_T0);
}

QVW_AVX512 inline __m512 halfScale(const uint8_t *p)
{
    uint16_t h;
    std::memcpy(&h, p, sizeof h);
    return _mm512_set1_ps(_cvtsh_ss(h));
}

// The unmasked widening intrinsics take an undefined source, which GCC 12
// reports as uninitialised (its bug 105593); with every lane selected the
// zero-masked forms are the same instructions.
constexpr __mmask16 kAllLanes = 0xffff;

QVW_AVX512 inline __m512 floatsOfInts(__m512i v)
{
    return _mm512_maskz_cvtepi32_ps(kAllLanes, v);
}

QVW_AVX512 inline __m512i intsOfBytes(__m128i bytes, bool isSigned)
{
    return isSigned ? _mm512_maskz_cvtepi8_epi32(kAllLanes, bytes) : _mm512_maskz_cvtepu8_epi32(kAllLanes, bytes);
}

QVW_AVX512 inline __m512 floatsOfHalves(__m256i halves)
{
    return _mm512_maskz_cvtph_ps(kAllLanes, halves);
}

QVW_AVX512 inline float sumLanes(__m512 v)
{
    const __m256 eight = _mm256_add_ps(_mm512_maskz_extractf32x8_ps(0xff, v, 0), _mm512_maskz_extractf32x8_ps(0xff, v, 1));
    const __m128 four = _mm_add_ps(_mm256_castps256_ps128(eight), _mm256_extractf128_ps(eight, 1));
    const __m128 two = _mm_add_ps(four, _mm_movehl_ps(four, four));
    return _mm_cvtss_f32(_mm_add_ss(two, _mm_movehdup_ps(two)));
}

// Values 0..15 of a four-bit block (low nibbles) and 16..31 (high nibbles),
// with the fifth bits of a five-bit block added from the word at qh.
QVW_AVX512 inline void fourBitValues(const uint8_t *qs, const uint8_t *qh, __m512i (&v)[2])
{
    const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i *>(qs));
    const __m128i low = _mm_set1_epi8(0x0f);
    v[0] = intsOfBytes(_mm_and_si128(packed, low), false);
    v[1] = intsOfBytes(_mm_and_si128(_mm_srli_epi16(packed, 4), low), false);
    if (qh) {
        uint32_t bits;
        std::memcpy(&bits, qh, sizeof bits);
        const __m512i sixteen = _mm512_set1_epi32(16);
        v[0] = _mm512_mask_add_epi32(v[0], __mmask16(bits & 0xffff), v[0], sixteen);
        v[1] = _mm512_mask_add_epi32(v[1], __mmask16(bits >> 16), v[1], sixteen);
    }
}

// Stretch i (elements 32·i …) of a row of Type as floats.
template <TensorType Type>
QVW_AVX512 inline void decodeStretch(const uint8_t *row, int i, __m512 (&w)[2])
{
    if constexpr (Type == TensorType::F32) {
        const float *p = reinterpret_cast<const float *>(row) + size_t(i) * kBlock;
        w[0] = _mm512_loadu_ps(p);
        w[1] = _mm512_loadu_ps(p + 16);
    } else if constexpr (Type == TensorType::F16) {
        const uint8_t *p = row + size_t(i) * kBlock * 2;
        w[0] = floatsOfHalves(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
        w[1] = floatsOfHalves(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32)));
    } else {
        const uint8_t *block = row + size_t(i) * blockBytes(Type);
        const __m512 d = halfScale(block);
        if constexpr (Type == TensorType::Q8_0) {
            for (int g = 0; g < 2; ++g) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 2 + 16 * g));
                w[g] = _mm512_mul_ps(floatsOfInts(intsOfBytes(bytes, true)), d);
            }
            return;
        }
        constexpr bool fiveBits = Type == TensorType::Q5_0 || Type == TensorType::Q5_1;
        constexpr bool minimum = Type == TensorType::Q4_1 || Type == TensorType::Q5_1;
        constexpr int header = 2 + (minimum ? 2 : 0) + (fiveBits ? 4 : 0);
        __m512i v[2];
        fourBitValues(block + header, fiveBits ? block + header - 4 : nullptr, v);
        if constexpr (minimum) {
            const __m512 m = halfScale(block + 2);
            w[0] = _mm512_fmadd_ps(floatsOfInts(v[0]), d, m);
            w[1] = _mm512_fmadd_ps(floatsOfInts(v[1]), d, m);
        } else {
            const __m512i zero = _mm512_set1_epi32(fiveBits ? 16 : 8);
            w[0] = _mm512_mul_ps(floatsOfInts(_mm512_sub_epi32(v[0], zero)), d);
            w[1] = _mm512_mul_ps(floatsOfInts(_mm512_sub_epi32(v[1], zero)), d);
        }
    }
}

// The last `count` (< 32) elements of an F32 or F16 row from element `at`,
// as two registers with zeros past the end.
template <TensorType Type>
QVW_AVX512 inline void decodeTail(const uint8_t *row, int at, int count, __m512 (&w)[2])
{
    for (int g = 0; g < 2; ++g) {
        const int n = std::clamp(count - 16 * g, 0, 16);
        const __mmask16 mask = __mmask16((1u << n) - 1);
        const size_t first = size_t(at + 16 * g);
        if constexpr (Type == TensorType::F32)
            w[g] = _mm512_maskz_loadu_ps(mask, reinterpret_cast<const float *>(row) + first);
        else
            w[g] = floatsOfHalves(_mm256_maskz_loadu_epi16(mask, row + 2 * first));
    }
}

QVW_AVX512 inline void loadX(const float *x, int at, int count, __m512 (&v)[2])
{
    for (int g = 0; g < 2; ++g) {
        const int n = std::clamp(count - 16 * g, 0, 16);
        v[g] = _mm512_maskz_loadu_ps(__mmask16((1u << n) - 1), x + at + 16 * g);
    }
}

// One stretch (`count` elements from stretch i, count < 32 only for the last
// of an F32 or F16 row) of Rows rows, multiplied into G vectors.
template <TensorType Type, int G, int Rows>
QVW_AVX512 inline void accumulate(const uint8_t *row, size_t rowBytes, size_t ahead, int i, int count,
                                  const float *x, size_t xStride, __m512 (&acc)[Rows][G])
{
    constexpr bool wide = Type == TensorType::F32 || Type == TensorType::F16;
    __m512 w[Rows][2];
    for (int r = 0; r < Rows; ++r)
        prefetchLines(row + size_t(r) * rowBytes + size_t(i) * kStretchBytes<Type> + ahead, kStretchBytes<Type>);
    for (int r = 0; r < Rows; ++r) {
        if constexpr (wide) {
            if (count < kBlock) {
                decodeTail<Type>(row + size_t(r) * rowBytes, i * kBlock, count, w[r]);
                continue;
            }
        }
        decodeStretch<Type>(row + size_t(r) * rowBytes, i, w[r]);
    }
    for (int k = 0; k < G; ++k) {
        __m512 v[2];
        loadX(x + size_t(k) * xStride, i * kBlock, count, v);
        for (int r = 0; r < Rows; ++r)
            acc[r][k] = _mm512_fmadd_ps(w[r][1], v[1], _mm512_fmadd_ps(w[r][0], v[0], acc[r][k]));
    }
}

// Rows rows with G vectors: each stretch of a vector loaded serves every
// row, which keeps the loads below the multiplications, and each row and
// vector has a sum of its own, accumulated in the same order whatever Rows
// and G are.
template <TensorType Type, int G, int Rows>
QVW_AVX512 void rowsWithVectors(const uint8_t *row, size_t rowBytes, int cols, const float *x, size_t xStride,
                                float *y, size_t yStride)
{
    __m512 acc[Rows][G];
    for (int r = 0; r < Rows; ++r)
        for (int k = 0; k < G; ++k)
            acc[r][k] = _mm512_setzero_ps();
    const size_t group = Rows * rowBytes, ahead = (kPrefetchAhead + group - 1) / group * group;
    const int stretches = cols / kBlock;
    for (int i = 0; i < stretches; ++i)
        accumulate<Type, G, Rows>(row, rowBytes, ahead, i, kBlock, x, xStride, acc);
    if (const int rest = cols - stretches * kBlock)
        accumulate<Type, G, Rows>(row, rowBytes, ahead, stretches, rest, x, xStride, acc);
    for (int r = 0; r < Rows; ++r)
        for (int k = 0; k < G; ++k)
            y[size_t(k) * yStride + size_t(r)] = sumLanes(acc[r][k]);
}

// Rows are taken two at a time, or four for one vector, whose sums would
// otherwise wait on each other's latency.
template <TensorType Type, int G>
QVW_AVX512 void dotsAvx512(const uint8_t *rows, size_t rowBytes, int rowCount, int cols, const float *x,
                           size_t xStride, float *y, size_t yStride)
{
    constexpr int kRows = G == 1 ? 4 : 2;
    int r = 0;
    for (; r + kRows <= rowCount; r += kRows)
        rowsWithVectors<Type, G, kRows>(rows + size_t(r) * rowBytes, rowBytes, cols, x, xStride, y + r, yStride);
    for (; r < rowCount; ++r)
        rowsWithVectors<Type, G, 1>(rows + size_t(r) * rowBytes, rowBytes, cols, x, xStride, y + r, yStride);
}

template <TensorType Type>
void rowsDotsAvx512(const uint8_t *rows, size_t rowBytes, int rowCount, int cols, const float *x, size_t xStride,
                    int count, float *y, size_t yStride)
{
    static constexpr GroupDots kByGroup[kMaxGroup] = {dotsAvx512<Type, 1>, dotsAvx512<Type, 2>, dotsAvx512<Type, 3>,
                                                      dotsAvx512<Type, 4>, dotsAvx512<Type, 5>};
    inGroups(kByGroup, rows, rowBytes, rowCount, cols, x, xStride, count, y, yStride);
}

} // namespace

RowsDots avx512RowsDots(TensorType type)
{
    switch (type) {
    case TensorType::F32: return rowsDotsAvx512<TensorType::F32>;
    case TensorType::F16: return rowsDotsAvx512<TensorType::F16>;
    case TensorType::Q4_0: return rowsDotsAvx512<TensorType::Q4_0>;
    case TensorType::Q4_1: return rowsDotsAvx512<TensorType::Q4_1>;
    case TensorType::Q5_0: return rowsDotsAvx512<TensorType::Q5_0>;
    case TensorType::Q5_1: return rowsDotsAvx512<TensorType::Q5_1>;
    case TensorType::Q8_0: return rowsDotsAvx512<TensorType::Q8_0>;
    }
    return rowsDotsAvx512<TensorType::F32>;
}

} // namespace qvw

#endif
