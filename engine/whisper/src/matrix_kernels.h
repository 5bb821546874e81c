#pragma once

#include <cstdint>

#include "model.h"

namespace qvw {

// Dot product of one stored row (cols elements of the matrix's type) with
// cols floats, computed on the stored elements: halves widened one vector at
// a time, blocks scaled per block.
using RowDot = float (*)(const uint8_t *row, const float *x, int cols);

// The row product for a type, vector or plain as useVectorKernels() says.
RowDot rowDot(TensorType type);

// The plain row product, which the vector one must agree with.
RowDot plainRowDot(TensorType type);

// Products of `rowCount` stored rows, rowBytes apart, with `count` vectors
// of cols floats, vector k at x + k · xStride: y[k · yStride + r] = row r · x_k.
// Several sequences decoded together share each pass over the weights, which
// is what a token costs: each row is read from memory once and each element
// decoded once for all of them, with the arithmetic of RowDot (halves
// widened, blocks scaled per block); only the order of partial sums differs.
using RowsDots = void (*)(const uint8_t *rows, size_t rowBytes, int rowCount, int cols, const float *x,
                          size_t xStride, int count, float *y, size_t yStride);

RowsDots rowsDots(TensorType type);
// The plain ones, which give exactly plainRowDot's sums.
RowsDots plainRowsDots(TensorType type);

// Widens row r of m, or all of m, to floats.
void rowToFloats(const Matrix &m, int r, float *out);
void matrixToFloats(const Matrix &m, float *out);

} // namespace qvw
