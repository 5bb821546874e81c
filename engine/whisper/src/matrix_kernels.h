#pragma once

#include <cstdint>

#include "model.h"
#include "simd.h"

namespace qvw {

// Dot product of one stored row (cols elements of the matrix's type) with
// cols floats, computed on the stored elements: halves widened one vector at
// a time, blocks scaled per block.
using RowDot = float (*)(const uint8_t *row, const float *x, int cols);

// The row product for a type on a path; the plain one is the reference the
// others must agree with.
RowDot rowDot(TensorType type, KernelPath path = kernelPath());

// Products of `rowCount` stored rows, rowBytes apart, with `count` vectors
// of cols floats, vector k at x + k · xStride: y[k · yStride + r] = row r · x_k.
// Several sequences decoded together share each pass over the weights, which
// is what a token costs: each row is read from memory once and each element
// decoded once for all of them, with the arithmetic of RowDot (halves
// widened, blocks scaled per block); only the order of partial sums differs.
using RowsDots = void (*)(const uint8_t *rows, size_t rowBytes, int rowCount, int cols, const float *x,
                          size_t xStride, int count, float *y, size_t yStride);

// The plain ones give exactly the plain RowDot's sums.
RowsDots rowsDots(TensorType type, KernelPath path = kernelPath());

// Widens row r of m to floats.
void rowToFloats(const Matrix &m, int r, float *out);

} // namespace qvw
