#pragma once

// The vector forms of the row products, and what they share.
#include "matrix_kernels.h"

namespace qvw {

// Elements per block of every block type.
constexpr int kBlock = 32;

// At most this many vectors share one pass over a row: their accumulators,
// the row's decoded elements and a vector of x then fit in the sixteen AVX2
// registers. More vectors take several passes over the row, which is then
// in L1.
constexpr int kMaxGroup = 5;

// A kernel made for G vectors (G = 1..kMaxGroup), run over `count` of them
// in groups as even as possible.
using GroupDots = void (*)(const uint8_t *rows, size_t rowBytes, int rowCount, int cols, const float *x,
                           size_t xStride, float *y, size_t yStride);

inline void inGroups(const GroupDots (&byGroup)[kMaxGroup], const uint8_t *rows, size_t rowBytes, int rowCount,
                     int cols, const float *x, size_t xStride, int count, float *y, size_t yStride)
{
    int groups = (count + kMaxGroup - 1) / kMaxGroup;
    for (int done = 0; done < count; --groups) {
        const int n = (count - done + groups - 1) / groups;
        byGroup[n - 1](rows, rowBytes, rowCount, cols, x + size_t(done) * xStride, xStride,
                       y + size_t(done) * yStride, yStride);
        done += n;
    }
}

#if QVW_HAVE_AVX2
RowsDots avx2RowsDots(TensorType type);
RowsDots avx512RowsDots(TensorType type);
#endif

} // namespace qvw
