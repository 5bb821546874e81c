#pragma once

#include <cstdint>

#include "tensor_types.h"

namespace qvw {

// The header's file type (ftype): what a file's weight matrices mostly are,
// by ggml's file-type ids, which are not its tensor-type ids (Q8_0 is file
// type 7 and tensor type 8). Quantised files store the version of the block
// layouts beside it, as version · 1000 + file type.
constexpr int32_t kQuantisationVersionFactor = 1000;
// The block layouts decodeElements reads: 16-bit scales, element j and j + 16
// in one byte.
constexpr int32_t kQuantisationVersion = 2;

struct FileType {
    const char *name; // what the matrices are, as "mostly Q5_1"
    bool readable;    // every tensor type it implies is one we read
};

// The file type a header value names, or null when ggml has published no
// file type of that id.
const FileType *describeFileType(int32_t headerValue);

// The header value for a file whose matrices are of `type`.
int32_t headerFileType(TensorType type);

} // namespace qvw
