#pragma once

#include <cstddef>

#include "simd.h"

namespace qvw {

// The innermost step of a product: a tile of `rows` × `cols` results,
// `depth` steps deep, from a panel of B that holds the tile's columns' values
// at step k at b[k · cols + j] (64-byte aligned) and the tile's rows of X,
// row i's value at step k at a[i · aStride + k]. The tile's sums stay in
// registers for the whole depth, which is what makes the product run at the
// processor's arithmetic speed rather than its memory's. The tile, times
// `scale`, is stored at c, rows cStride apart, or added to what is there
// when `accumulate`.
struct Tile {
    int rows = 0, cols = 0;
    void (*run)(int depth, const float *a, size_t aStride, const float *b, float *c, size_t cStride, float scale,
                bool accumulate) = nullptr;
};

// The tile kernels of a path (one of runnablePaths()).
Tile tileFor(KernelPath path);

} // namespace qvw
