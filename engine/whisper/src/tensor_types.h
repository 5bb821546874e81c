#pragma once

#include <cstddef>
#include <cstdint>

namespace qvw {

// Element types of the ggml file layout, by their ids in the file.
enum class TensorType : int32_t {
    F32 = 0,
    F16 = 1,
    Q4_0 = 2,
    Q4_1 = 3,
    Q5_0 = 6,
    Q5_1 = 7,
    Q8_0 = 8,
};

bool isKnownTensorType(int32_t id);
const char *tensorTypeName(TensorType type);

// Elements per block (1 for F32 and F16) and bytes per block.
constexpr int blockElements(TensorType type)
{
    return type == TensorType::F32 || type == TensorType::F16 ? 1 : 32;
}

constexpr size_t blockBytes(TensorType type)
{
    switch (type) {
    case TensorType::F32: return 4;
    case TensorType::F16: return 2;
    case TensorType::Q4_0: return 2 + 16;
    case TensorType::Q4_1: return 4 + 16;
    case TensorType::Q5_0: return 2 + 4 + 16;
    case TensorType::Q5_1: return 4 + 4 + 16;
    case TensorType::Q8_0: return 2 + 32;
    }
    return 0;
}

// Converts `count` elements (a multiple of blockElements) starting at `data`
// to floats.
void decodeElements(TensorType type, const uint8_t *data, int64_t count, float *out);

} // namespace qvw
