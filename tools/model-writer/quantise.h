#pragma once

#include <cstdint>
#include <vector>

namespace modelwriter {

// Encodes floats (a multiple of 32 for the block types) as ggml type `type`,
// appending the bytes to `out`.
void encodeElements(int32_t type, const float *values, int64_t count, std::vector<uint8_t> &out);

} // namespace modelwriter
