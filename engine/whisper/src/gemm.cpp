// A product in blocks, as the tiled algorithm of high-performance matrix
// multiplication lays it out: a block of B (kDepth deep, up to kColumnsWide
// wide) is decoded once into column panels that stay in the second-level
// cache, a block of X (kRowTiles tiles tall) is copied beside it, and the
// tile kernel runs over every pair of a tile's rows of X and a B panel, the
// rows staying in the first-level cache while the panels pass by.
#include "gemm.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "gemm_tiles.h"
#include "kernels.h"

namespace qvw {
namespace {

constexpr int kDepth = 256; // a multiple of every block type's 32 elements
constexpr int kRowTiles = 12;
constexpr int kColumnsWide = 1024;
constexpr size_t kAlignment = 64;

struct Scratch {
    AlignedFloats x, b, row;
};

struct Range {
    int begin, end;
};

// Whether a product is given up: asks the product's stop on the thread that
// may ask it, and tells the others.
class GiveUp {
public:
    GiveUp(const StopCheck *stop, std::atomic<bool> &given) : stop_(stop), given_(given) {}

    bool operator()() const
    {
        if (stop_ && (*stop_)())
            given_.store(true, std::memory_order_relaxed);
        return given_.load(std::memory_order_relaxed);
    }

private:
    const StopCheck *stop_;
    std::atomic<bool> &given_;
};

// Elements [from, from + count) of stored row `row` as floats: F32 rows are
// read where they lie, others decoded into `scratch`.
const float *rowStretch(const Factor &f, int row, int from, int count, AlignedFloats &scratch)
{
    const uint8_t *start = f.data + size_t(row) * f.rowBytes;
    if (f.type == TensorType::F32)
        return reinterpret_cast<const float *>(start) + from;
    float *out = scratch.reserve(size_t(count));
    if (f.type == TensorType::F16) {
        toFloats(reinterpret_cast<const uint16_t *>(start) + from, out, size_t(count));
    } else {
        const size_t blocks = size_t(from / blockElements(f.type));
        decodeElements(f.type, start + blocks * blockBytes(f.type), count, out);
    }
    return out;
}

// Columns [first, first + width) of B over steps [from, from + depth), as
// panels of `cols` columns; columns past `end` are zeros.
void packFactor(const Factor &f, int first, int width, int end, int from, int depth, int cols, AlignedFloats &scratch,
                float *out)
{
    const int panels = (width + cols - 1) / cols;
    for (int q = 0; q < panels; ++q) {
        float *panel = out + size_t(q) * size_t(depth) * size_t(cols);
        const int start = first + q * cols, valid = std::clamp(end - start, 0, cols);
        if (f.rowsAreOutputs) {
            for (int j = 0; j < valid; ++j) {
                const float *values = rowStretch(f, start + j, from, depth, scratch);
                for (int s = 0; s < depth; ++s)
                    panel[size_t(s) * size_t(cols) + size_t(j)] = values[s];
            }
        } else {
            for (int s = 0; s < depth; ++s) {
                const float *row = reinterpret_cast<const float *>(f.data + size_t(from + s) * f.rowBytes) + start;
                std::copy_n(row, valid, panel + size_t(s) * size_t(cols));
            }
        }
        for (int s = 0; s < depth; ++s)
            std::fill_n(panel + size_t(s) * size_t(cols) + size_t(valid), cols - valid, 0.0f);
    }
}

// Floats from one row of copied X to the next: a row of the block rounded
// up to whole cache lines, and one line more, so that a tile's rows fall into
// different sets of the cache however wide the block.
size_t copiedStride(int depth)
{
    return size_t((depth + 15) / 16 * 16 + 16);
}

// Rows [first, first + count) of X over steps [from, from + depth), copied
// `stride` floats apart, then zero rows up to a whole tile.
void copyRows(const Product &p, int first, int count, int from, int depth, int tileRows, size_t stride, float *out)
{
    for (int i = 0; i < count; ++i)
        std::copy_n(p.x + size_t(first + i) * p.xStride + size_t(from), depth, out + size_t(i) * stride);
    const int padded = (count + tileRows - 1) / tileRows * tileRows;
    std::fill(out + size_t(count) * stride, out + size_t(padded) * stride, 0.0f);
}

// One tile of Y; a tile that reaches past Y's edge is computed aside and
// only its part inside Y written.
void runTile(const Product &p, const Tile &t, int depth, const float *a, size_t aStride, const float *b, float *y,
             int rows, int cols, bool accumulate)
{
    if (rows == t.rows && cols == t.cols) {
        t.run(depth, a, aStride, b, y, p.yStride, p.scale, accumulate);
        return;
    }
    alignas(kAlignment) float edge[16 * 32];
    t.run(depth, a, aStride, b, edge, size_t(t.cols), p.scale, false);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            float &out = y[size_t(i) * p.yStride + size_t(j)];
            out = accumulate ? out + edge[i * t.cols + j] : edge[i * t.cols + j];
        }
}

// The tiles of Y over one block of rows, one block of columns (packed in
// b) and one block of steps. X's rows are copied close together, or read in
// place where the product says so, all but a last partial tile's.
void multiplyPanels(const Product &p, const Tile &t, int top, int height, int first, int width, int from, int depth,
                    const float *b, Scratch &scratch)
{
    const int inPlace = p.xInPlace ? height / t.rows * t.rows : 0;
    const size_t stride = copiedStride(depth);
    float *copied = scratch.x.reserve(size_t(kRowTiles) * size_t(t.rows) * stride);
    copyRows(p, top + inPlace, height - inPlace, from, depth, t.rows, stride, copied);
    for (int i = 0; i < height; i += t.rows)
        for (int j = 0; j < width; j += t.cols) {
            const bool direct = i < inPlace;
            const float *a = direct ? p.x + size_t(top + i) * p.xStride + size_t(from)
                                    : copied + size_t(i - inPlace) * stride;
            runTile(p, t, depth, a, direct ? p.xStride : stride, b + size_t(j) * size_t(depth),
                    p.y + size_t(top + i) * p.yStride + size_t(first + j), std::min(t.rows, height - i),
                    std::min(t.cols, width - j), from > 0);
        }
}

void multiplyBlock(const Product &p, const Tile &t, Range rows, Range columns, const GiveUp &giveUp)
{
    thread_local Scratch scratch;
    const int rowBlock = kRowTiles * t.rows, columnBlock = kColumnsWide / t.cols * t.cols;
    for (int first = columns.begin; first < columns.end; first += columnBlock) {
        const int width = std::min(columnBlock, columns.end - first);
        for (int from = 0; from < p.k; from += kDepth) {
            const int depth = std::min(kDepth, p.k - from);
            const float *b = p.packed ? p.packed->panels(first, from) : nullptr;
            if (!b) {
                float *packed = scratch.b.reserve(size_t(width + t.cols) * size_t(depth));
                packFactor(p.b, first, width, columns.end, from, depth, t.cols, scratch.row, packed);
                b = packed;
            }
            for (int top = rows.begin; top < rows.end; top += rowBlock) {
                if (giveUp())
                    return;
                multiplyPanels(p, t, top, std::min(rowBlock, rows.end - top), first, width, from, depth, b, scratch);
            }
        }
    }
    if (p.bias)
        for (int i = rows.begin; i < rows.end; ++i)
            for (int j = columns.begin; j < columns.end; ++j)
                p.y[size_t(i) * p.yStride + size_t(j)] += p.bias[j];
}

KernelPath pathOf(const Product &p, KernelPath path)
{
    return p.packed ? p.packed->path() : path;
}

} // namespace

float *AlignedFloats::reserve(size_t n)
{
    if (n > capacity_) {
        const size_t bytes = (n * sizeof(float) + kAlignment - 1) / kAlignment * kAlignment;
        data_.reset(static_cast<float *>(std::aligned_alloc(kAlignment, bytes)));
        if (!data_)
            throw std::bad_alloc();
        capacity_ = n;
    }
    return data_.get();
}

void AlignedFloats::Free::operator()(float *p) const
{
    std::free(p);
}

void PackedFactor::pack(const Factor &f, int n, int k, KernelPath path)
{
    const int cols = tileFor(path).cols;
    width_ = (n + cols - 1) / cols * cols;
    depth_ = k;
    path_ = path;
    float *out = panels_.reserve(size_t(width_) * size_t(k));
    thread_local AlignedFloats scratch;
    for (int from = 0; from < k; from += kDepth)
        packFactor(f, 0, n, n, from, std::min(kDepth, k - from), cols, scratch, out + size_t(from) * size_t(width_));
}

const float *PackedFactor::panels(int first, int from) const
{
    return panels_.data() + size_t(from) * size_t(width_) + size_t(first) * size_t(std::min(kDepth, depth_ - from));
}

void multiply(const Product &p, KernelPath path)
{
    std::atomic<bool> given{false};
    multiplyBlock(p, tileFor(pathOf(p, path)), {0, p.m}, {0, p.n}, GiveUp(p.stop, given));
}

void multiply(const Product &p, ThreadPool &pool)
{
    const Tile t = tileFor(pathOf(p, kernelPath()));
    const bool byRows = p.m >= p.n;
    const int unit = byRows ? t.rows : t.cols, extent = byRows ? p.m : p.n;
    const int units = (extent + unit - 1) / unit;
    std::atomic<bool> given{false};
    pool.run([&](int part) {
        const auto [first, last] = partRange(units, pool.size(), part);
        const Range share{first * unit, std::min(extent, last * unit)};
        if (share.end > share.begin)
            multiplyBlock(p, t, byRows ? share : Range{0, p.m}, byRows ? Range{0, p.n} : share,
                          GiveUp(part == 0 ? p.stop : nullptr, given));
    });
}

void linearRows(const Matrix &w, const float *bias, const float *x, int n, float *y, ThreadPool &pool,
                const StopCheck *stop)
{
    Product p;
    p.m = n;
    p.n = w.rows;
    p.k = w.cols;
    p.x = x;
    p.xStride = size_t(w.cols);
    p.b = weightsFactor(w);
    p.y = y;
    p.yStride = size_t(w.rows);
    p.bias = bias;
    p.stop = stop;
    multiply(p, pool);
}

} // namespace qvw
