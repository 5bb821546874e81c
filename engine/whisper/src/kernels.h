#pragma once

#include <cstdint>

#include "model.h"
#include "thread_pool.h"

namespace qvw {

// y = W x for `count` vectors at once, x and y row by row (count × in and
// count × out), split by output rows over the pool: each row of W is read
// once for all of them, in the file's own element type.
void matrixVectors(const Matrix &w, const float *x, int count, float *y, ThreadPool &pool);

// The same plus the map's bias.
void linearVectors(const Linear &layer, const float *x, int count, float *y, ThreadPool &pool);

// One vector: y = W x + b, and y = W x for a bare matrix (the logits over
// the token embedding).
inline void linearVector(const Linear &layer, const float *x, float *y, ThreadPool &pool)
{
    linearVectors(layer, x, 1, y, pool);
}

inline void matrixVector(const Matrix &w, const float *x, float *y, ThreadPool &pool)
{
    matrixVectors(w, x, 1, y, pool);
}

// Attention of one query over `rows` F16 keys or values laid out `stride`
// halves apart (one head's columns of the cross cache):
// scores[j] = scale · keys_j · q, and out = Σ_j weights[j] · values_j.
void attentionScores(const uint16_t *keys, size_t stride, int rows, const float *q, int dh, float scale,
                     float *scores);
void attentionMix(const uint16_t *values, size_t stride, int rows, const float *weights, int dh, float *out);

// The same for `count` queries over the same keys and values: query n at
// q + n·qStride, its scores (or weights) at n·scoresStride, its output at
// out + n·outStride. Each row is widened from F16 once for all the queries,
// and each query's result is, to the bit, what its own call above gives.
void attentionScoresQueries(const uint16_t *keys, size_t stride, int rows, const float *q, size_t qStride, int count,
                            int dh, float scale, float *scores, size_t scoresStride);
void attentionMixQueries(const uint16_t *values, size_t stride, int rows, const float *weights, size_t weightsStride,
                         int count, int dh, float *out, size_t outStride);

// Converts n floats to halves, and back.
void toHalves(const float *in, uint16_t *out, size_t n);
void toFloats(const uint16_t *in, float *out, size_t n);

// Row-wise layer normalisation (ε = 1e-5) of n rows of width d, in place allowed.
void layerNorm(const LayerNorm &norm, const float *x, int n, int d, float *y);

// GELU, tanh form, in place.
void gelu(float *x, int64_t n);

// Softmax of each row, in place.
void softmaxRows(float *x, int rows, int cols);

// log Σ exp(x_i), -inf when every x_i is -inf.
float logSumExp(const float *x, int n);

// Adds `bias` (d values) to each of n rows.
void addBias(float *y, const float *bias, int n, int d);

} // namespace qvw
