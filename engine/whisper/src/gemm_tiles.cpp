#include "gemm_tiles.h"

namespace qvw {
namespace {

// Sizes are chosen so that a tile's sums, one vector of b per column group
// and the broadcast value of X fill the path's registers without spilling:
// 8 of SSE's or NEON's 16 or 32, 12 + 3 of AVX2's 16, 28 + 3 of AVX-512's 32.

template <int R, int C>
void plainTile(int depth, const float *a, size_t aStride, const float *b, float *c, size_t cStride, float scale,
               bool accumulate)
{
    float sums[R][C] = {};
    for (int k = 0; k < depth; ++k)
        for (int i = 0; i < R; ++i)
            for (int j = 0; j < C; ++j)
                sums[i][j] += a[size_t(i) * aStride + size_t(k)] * b[k * C + j];
    for (int i = 0; i < R; ++i)
        for (int j = 0; j < C; ++j) {
            float &out = c[size_t(i) * cStride + size_t(j)];
            out = accumulate ? out + scale * sums[i][j] : scale * sums[i][j];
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

#if QVW_HAVE_NEON

template <int R>
void neonTile(int depth, const float *a, size_t aStride, const float *b, float *c, size_t cStride, float scale,
              bool accumulate)
{
    float32x4_t sums[R][3];
#pragma GCC unroll 16
    for (int i = 0; i < R; ++i)
        sums[i][0] = sums[i][1] = sums[i][2] = vdupq_n_f32(0.0f);
    for (int k = 0; k < depth; ++k) {
        const float32x4_t b0 = vld1q_f32(b + 12 * k), b1 = vld1q_f32(b + 12 * k + 4), b2 = vld1q_f32(b + 12 * k + 8);
#pragma GCC unroll 16
        for (int i = 0; i < R; ++i) {
            const float ai = a[size_t(i) * aStride + size_t(k)];
            sums[i][0] = vfmaq_n_f32(sums[i][0], b0, ai);
            sums[i][1] = vfmaq_n_f32(sums[i][1], b1, ai);
            sums[i][2] = vfmaq_n_f32(sums[i][2], b2, ai);
        }
    }
#pragma GCC unroll 16
    for (int i = 0; i < R; ++i)
        for (int g = 0; g < 3; ++g) {
            float *at = c + size_t(i) * cStride + size_t(4 * g);
            const float32x4_t kept = accumulate ? vld1q_f32(at) : vdupq_n_f32(0.0f);
            vst1q_f32(at, vfmaq_n_f32(kept, sums[i][g], scale));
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
    case KernelPath::neon: return {8, 12, neonTile<8>};
#endif
    default: return {4, 8, plainTile<4, 8>};
    }
}

} // namespace qvw
