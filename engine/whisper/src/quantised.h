#pragma once

#include <cstdint>

#include "model.h"

namespace qvw {

// Elements per block of the int8 copies; each block has one float scale.
constexpr int kQ8Block = 32;

// Fills the int8 copy of `m` (Matrix::q8, q8Scales) from its F16 or F32
// weights: per block, scale = max |w| / 127 and q = round(w / scale). A
// matrix whose rows are not whole blocks keeps no copy and is read as it is.
void quantiseRows(Matrix &m);

// Gives every matrix that per-token decoding reads its int8 copy: the
// self-attention, cross-attention query and output and MLP maps of each
// decoder layer, and the token embedding for the logits.
void quantiseDecoderWeights(Model &model);

// y[r] = (row r of the int8 copy) · x for r in [begin, end).
void q8RowsProduct(const Matrix &m, const float *x, float *y, int begin, int end);

// The portable kernel the CPU dispatch falls back to, reachable so that tests
// cover it on machines that take the vector one.
float q8DotPortable(const int8_t *q, const float *scales, const float *x, int blocks);

} // namespace qvw
