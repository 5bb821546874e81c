#pragma once

#include <cstdint>

#include "model.h"
#include "simd.h"

namespace qvw {

// Products of `rowCount` stored rows (cols elements of the matrix's type),
// rowBytes apart, with `count` vectors of cols floats, vector k at
// x + k · xStride: y[k · yStride + r] = row r · x_k, computed on the stored
// elements (halves widened, block values scaled). Several sequences decoded
// together share each pass over the weights, which is what a token costs:
// each row is read from memory once and each element decoded once for all of
// them. The sum of a row with a vector is the same to the bit however many
// vectors share the pass and wherever the run of rows starts, so that a
// candidate's tokens never depend on how many others are decoded beside it.
using RowsDots = void (*)(const uint8_t *rows, size_t rowBytes, int rowCount, int cols, const float *x,
                          size_t xStride, int count, float *y, size_t yStride);

// The products of a path; the plain ones are the reference the others must
// agree with.
RowsDots rowsDots(TensorType type, KernelPath path = kernelPath());

// Widens row r of m to floats.
void rowToFloats(const Matrix &m, int r, float *out);

} // namespace qvw
