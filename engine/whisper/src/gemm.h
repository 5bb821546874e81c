#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "model.h"
#include "simd.h"
#include "stop.h"
#include "thread_pool.h"

namespace qvw {

// The right-hand factor B of a product, as it lies in memory: either n rows
// of k stored elements (a weight matrix in its file's type, or the keys of
// attention), for Y = X · Bᵀ, or k rows of n floats (the values of
// attention), for Y = X · B.
struct Factor {
    const uint8_t *data = nullptr;
    size_t rowBytes = 0; // bytes from one row to the next
    TensorType type = TensorType::F32;
    bool rowsAreOutputs = true; // n rows of k; false: k rows of n floats
};

// The factor a weight matrix is, for Y = X · Wᵀ.
inline Factor weightsFactor(const Matrix &w)
{
    return {w.data.data(), w.rowBytes(), w.type, true};
}

inline Factor floatsFactor(const float *data, size_t stride, bool rowsAreOutputs)
{
    return {reinterpret_cast<const uint8_t *>(data), stride * sizeof(float), TensorType::F32, rowsAreOutputs};
}

// Floats on a cache-line boundary, grown on demand and never shrunk.
class AlignedFloats {
public:
    float *reserve(size_t n);
    float *data() const { return data_.get(); }

private:
    struct Free {
        void operator()(float *p) const;
    };
    std::unique_ptr<float, Free> data_;
    size_t capacity_ = 0;
};

// B decoded once into the panels the tile kernels of one path read, for a
// factor that several products share: a head's keys or values serve every
// block of its queries.
class PackedFactor {
public:
    void pack(const Factor &f, int n, int k, KernelPath path = kernelPath());

    // The panels of columns [first, …) over steps [from, …); `first` is a
    // multiple of the path's tile width.
    const float *panels(int first, int from) const;
    KernelPath path() const { return path_; }

private:
    AlignedFloats panels_;
    int width_ = 0; // n rounded up to whole panels
    int depth_ = 0;
    KernelPath path_ = KernelPath::plain;
};

// Y (m × n) = scale · X (m × k) · B, plus `bias` (n values, or null) on
// every row. X and Y are floats, rows xStride and yStride floats apart. With
// B in a block type, k is a multiple of the block.
struct Product {
    int m = 0, n = 0, k = 0;
    const float *x = nullptr;
    size_t xStride = 0;
    Factor b;
    float *y = nullptr;
    size_t yStride = 0;
    float scale = 1.0f;
    const float *bias = nullptr;
    // B packed beforehand, for the path the product runs on; `b` is then unused.
    const PackedFactor *packed = nullptr;
    // Asked between blocks of rows, on the calling thread only; once it says
    // stop, every thread leaves the product unfinished.
    const StopCheck *stop = nullptr;
    // X's rows read where they lie instead of copied close together: for a
    // product too narrow to repay the copy, whose rows are not a multiple of
    // 4 KB apart (rows that are would compete for the same few sets of the
    // first-level cache).
    bool xInPlace = false;
};

// Computes the product on the calling thread with the kernels of `path`,
// which must be one of runnablePaths().
void multiply(const Product &p, KernelPath path = kernelPath());

// The same shared out over the pool, by rows or by columns, whichever Y has
// more of.
void multiply(const Product &p, ThreadPool &pool);

// Y = X · Wᵀ + b over n rows of X, shared out over the pool; `bias` and
// `stop` (see Product) may be null.
void linearRows(const Matrix &w, const float *bias, const float *x, int n, float *y, ThreadPool &pool,
                const StopCheck *stop = nullptr);

inline void linearRows(const Linear &layer, const float *x, int n, float *y, ThreadPool &pool,
                       const StopCheck *stop = nullptr)
{
    linearRows(layer.weight, layer.bias.empty() ? nullptr : layer.bias.data(), x, n, y, pool, stop);
}

} // namespace qvw
