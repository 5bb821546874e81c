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

// Widens row r of m, or all of m, to floats.
void rowToFloats(const Matrix &m, int r, float *out);
void matrixToFloats(const Matrix &m, float *out);

} // namespace qvw
