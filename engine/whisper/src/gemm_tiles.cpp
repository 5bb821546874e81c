#include "gemm_tiles.h"

#include <cstring>

namespace qvw {
namespace {

// Sizes are chosen so that a tile's sums, one vector of b per column group
// and the broadcast value of X fill the path's registers without spilling:
// 8 of SSE's 16, 16 of NEON's 32, 12 + 3 of AVX2's 16, 28 + 3 of AVX-512's 32.

// The plain and NEON tiles, on GCC's generic vectors of L floats, two of
// them a row of the tile (2L columns): plain code that compiles to SSE on
// x86-64 and to NEON on 64-bit Arm.
template <int R, int L>
void plainTile(int depth, const float *a, size_t aStride, const float *b, float *c, size_t cStride, float scale,
               bool accumulate)
{
    typedef float Lanes __attribute__((vector_size(4 * L)));
    Lanes sums[R][2] = {};
    for (int k = 0; k < depth; ++k) {
        Lanes b0, b1;
        std::memcpy(&b0, b + 2 * L * k, sizeof b0);
        std::memcpy(&b1, b + 2 * L * k + L, sizeof b1);
#pragma GCC unroll 16
        for (int i = 0; i < R; ++i) {
            const Lanes ai = Lanes{} + a[size_t(i) * aStride + size_t(k)];
            sums[i][0] += ai * b0;
            sums[i][1] += ai * b1;
        }
    }
#pragma GCC unroll 16
    for (int i = 0; i < R; ++i)
        for (int g = 0; g < 2; ++g) {
            float *at = c + size_t(i) * cStride + size_t(L * g);
            Lanes kept = {};
            if (accumulate)
                std::memcpy(&kept, at, sizeof kept);
            const Lanes out = sums[i][g] * scale + kept;
            std::memcpy(at, &out, sizeof out);
        }
}

#if QVW_HAVE_AVX2

template <int R>
QVW_AVX2 void avx2Tile(int depth, const float *a, size_t aStride, const float *b, float *c, size_t cStride,
                       float scale, bool accumulate)
{
    __m256 sums[R][2];
#pragma GCC unroll 16
    for (int i = 0; i < R; ++i)
        sums[i][0] = sums[i][1] = _mm256_setzero_ps();
    for (int k = 0; k < depth; ++k) {
        const __m256 b0 = _mm256_load_ps(b + 16 * k), b1 = _mm256_load_ps(b + 16 * k + 8);
#pragma GCC unroll 16
        for (int i = 0; i < R; ++i) {
            const __m256 ai = _mm256_broadcast_ss(a + size_t(i) * aStride + size_t(k));
            sums[i][0] = _mm256_fmadd_ps(ai, b0, sums[i][0]);
            sums[i][1] = _mm256_fmadd_ps(ai, b1, sums[i][1]);
        }
    }
    const __m256 s = _mm256_set1_ps(scale);
#pragma GCC unroll 16
    for (int i = 0; i < R; ++i) {
        float *row = c + size_t(i) * cStride;
        for (int g = 0; g < 2; ++g) {
            const __m256 kept = accumulate ? _mm256_loadu_ps(row + 8 * g) : _mm256_setzero_ps();
            _mm256_storeu_ps(row + 8 * g, _mm256_fmadd_ps(sums[i][g], s, kept));
        }
    }
}

template <int R>
QVW_AVX512 void avx512Tile(int depth, const float *a, size_t aStride, const float *b, float *c, size_t cStride,
                           float scale, bool accumulate)
{
    __m512 sums[R][2];
#pragma GCC unroll 16
    for (int i = 0; i < R; ++i)
        sums[i][0] = sums[i][1] = _mm512_setzero_ps();
    for (int k = 0; k < depth; ++k) {
        const __m512 b0 = _mm512_load_ps(b + 32 * k), b1 = _mm512_load_ps(b + 32 * k + 16);
#pragma GCC unroll 16
        for (int i = 0; i < R; ++i) {
            const __m512 ai = _mm512_set1_ps(a[size_t(i) * aStride + size_t(k)]);
            sums[i][0] = _mm512_fmadd_ps(ai, b0, sums[i][0]);
            sums[i][1] = _mm512_fmadd_ps(ai, b1, sums[i][1]);
        }
    }
    const __m512 s = _mm512_set1_ps(scale);
#pragma GCC unroll 16
    for (int i = 0; i < R; ++i) {
        float *row = c + size_t(i) * cStride;
        for (int g = 0; g < 2; ++g) {
            const __m512 kept = accumulate ? _mm512_loadu_ps(row + 16 * g) : _mm512_setzero_ps();
            _mm512_storeu_ps(row + 16 * g, _mm512_fmadd_ps(sums[i][g], s, kept));
        }
    }
}

#endif

} // namespace

Tile tileFor(KernelPath path)
{
    switch (path) {
#if QVW_HAVE_AVX2
    case KernelPath::avx512: return {14, 32, avx512Tile<14>};
    case KernelPath::avx2: return {6, 16, avx2Tile<6>};
#endif
#if QVW_HAVE_NEON
    case KernelPath::neon: return {8, 8, plainTile<8, 4>};
#endif
    default: return {4, 8, plainTile<4, 4>};
    }
}

} // namespace qvw
