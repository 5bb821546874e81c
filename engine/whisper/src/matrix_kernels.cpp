#include "matrix_kernels.h"

#include <algorithm>

#include "kernels.h"
#include "row_dots.h"

namespace qvw {
namespace {

// The plain products of a row with several vectors: each stretch of 32
// elements (one block) decoded once, then summed into every vector, element
// by element for F32 and F16, block by block for the block types.
template <TensorType Type>
void dotsPlain(const uint8_t *row, const float *x, size_t xStride, int count, int cols, float *out,
               size_t outStride)
{
    constexpr bool blocks = Type != TensorType::F32 && Type != TensorType::F16;
    const size_t stretchBytes = blocks ? blockBytes(Type) : size_t(kBlock) * blockBytes(Type);
    float w[kBlock];
    for (int first = 0; first < count; first += kMaxGroup) {
        const int n = std::min(kMaxGroup, count - first);
        float sums[kMaxGroup] = {};
        for (int c = 0; c < cols; c += kBlock) {
            const int length = std::min(kBlock, cols - c);
            decodeElements(Type, row + size_t(c / kBlock) * stretchBytes, length, w);
            for (int k = 0; k < n; ++k) {
                const float *xk = x + size_t(first + k) * xStride + c;
                if constexpr (blocks) {
                    float block = 0;
                    for (int i = 0; i < length; ++i)
                        block += w[i] * xk[i];
                    sums[k] += block;
                } else {
                    for (int i = 0; i < length; ++i)
                        sums[k] += w[i] * xk[i];
                }
            }
        }
        for (int k = 0; k < n; ++k)
            out[size_t(first + k) * outStride] = sums[k];
    }
}

template <TensorType Type>
void rowsDotsPlain(const uint8_t *rows, size_t rowBytes, int rowCount, int cols, const float *x, size_t xStride,
                   int count, float *y, size_t yStride)
{
    for (int r = 0; r < rowCount; ++r)
        dotsPlain<Type>(rows + size_t(r) * rowBytes, x, xStride, count, cols, y + r, yStride);
}

RowsDots plainDotsFor(TensorType type)
{
    switch (type) {
    case TensorType::F32: return rowsDotsPlain<TensorType::F32>;
    case TensorType::F16: return rowsDotsPlain<TensorType::F16>;
    case TensorType::Q4_0: return rowsDotsPlain<TensorType::Q4_0>;
    case TensorType::Q4_1: return rowsDotsPlain<TensorType::Q4_1>;
    case TensorType::Q5_0: return rowsDotsPlain<TensorType::Q5_0>;
    case TensorType::Q5_1: return rowsDotsPlain<TensorType::Q5_1>;
    case TensorType::Q8_0: return rowsDotsPlain<TensorType::Q8_0>;
    }
    return rowsDotsPlain<TensorType::F32>;
}

} // namespace

RowsDots rowsDots(TensorType type, KernelPath path)
{
#if QVW_HAVE_AVX2
    if (path == KernelPath::avx512)
        return avx512RowsDots(type);
    if (path == KernelPath::avx2)
        return avx2RowsDots(type);
#endif
    (void)path;
    return plainDotsFor(type);
}

void rowToFloats(const Matrix &m, int r, float *out)
{
    if (m.type == TensorType::F16)
        toFloats(reinterpret_cast<const uint16_t *>(m.row(r)), out, size_t(m.cols));
    else
        decodeElements(m.type, m.row(r), m.cols, out);
}

} // namespace qvw
