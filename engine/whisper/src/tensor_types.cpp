#include "tensor_types.h"

#include <cstring>

#include "half.h"

namespace qvw {
namespace {

constexpr int kBlock = 32;

uint16_t readU16(const uint8_t *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

// Q4_0: scale, then 16 bytes of 4-bit values offset by 8; the low nibbles hold
// elements 0..15 and the high nibbles 16..31.
void decodeQ4_0(const uint8_t *block, float *out)
{
    const float d = halfToFloat(readU16(block));
    const uint8_t *qs = block + 2;
    for (int j = 0; j < kBlock / 2; ++j) {
        out[j] = float((qs[j] & 0x0f) - 8) * d;
        out[j + kBlock / 2] = float((qs[j] >> 4) - 8) * d;
    }
}

// Q4_1: scale and minimum, then unsigned 4-bit values laid out as in Q4_0.
void decodeQ4_1(const uint8_t *block, float *out)
{
    const float d = halfToFloat(readU16(block));
    const float m = halfToFloat(readU16(block + 2));
    const uint8_t *qs = block + 4;
    for (int j = 0; j < kBlock / 2; ++j) {
        out[j] = float(qs[j] & 0x0f) * d + m;
        out[j + kBlock / 2] = float(qs[j] >> 4) * d + m;
    }
}

// Q5: the fifth bit of element j is bit j of a 32-bit little-endian word that
// precedes the nibbles.
void decodeQ5(const uint8_t *qh_bytes, const uint8_t *qs, float d, float m, int offset, float *out)
{
    uint32_t qh;
    std::memcpy(&qh, qh_bytes, sizeof qh);
    for (int j = 0; j < kBlock / 2; ++j) {
        const int lo = (qs[j] & 0x0f) | int(((qh >> j) & 1) << 4);
        const int hi = (qs[j] >> 4) | int(((qh >> (j + 16)) & 1) << 4);
        out[j] = float(lo - offset) * d + m;
        out[j + kBlock / 2] = float(hi - offset) * d + m;
    }
}

void decodeQ8_0(const uint8_t *block, float *out)
{
    const float d = halfToFloat(readU16(block));
    for (int j = 0; j < kBlock; ++j)
        out[j] = float(int8_t(block[2 + j])) * d;
}

void decodeBlock(TensorType type, const uint8_t *block, float *out)
{
    switch (type) {
    case TensorType::Q4_0: decodeQ4_0(block, out); break;
    case TensorType::Q4_1: decodeQ4_1(block, out); break;
    case TensorType::Q5_0: decodeQ5(block + 2, block + 6, halfToFloat(readU16(block)), 0.0f, 16, out); break;
    case TensorType::Q5_1:
        decodeQ5(block + 4, block + 8, halfToFloat(readU16(block)), halfToFloat(readU16(block + 2)), 0, out);
        break;
    case TensorType::Q8_0: decodeQ8_0(block, out); break;
    case TensorType::F32:
    case TensorType::F16: break;
    }
}

} // namespace

bool isKnownTensorType(int32_t id)
{
    return id == 0 || id == 1 || id == 2 || id == 3 || id == 6 || id == 7 || id == 8;
}

const char *tensorTypeName(TensorType type)
{
    switch (type) {
    case TensorType::F32: return "f32";
    case TensorType::F16: return "f16";
    case TensorType::Q4_0: return "q4_0";
    case TensorType::Q4_1: return "q4_1";
    case TensorType::Q5_0: return "q5_0";
    case TensorType::Q5_1: return "q5_1";
    case TensorType::Q8_0: return "q8_0";
    }
    return "?";
}

void decodeElements(TensorType type, const uint8_t *data, int64_t count, float *out)
{
    if (type == TensorType::F32) {
        std::memcpy(out, data, size_t(count) * sizeof(float));
        return;
    }
    if (type == TensorType::F16) {
        for (int64_t i = 0; i < count; ++i)
            out[i] = halfToFloat(readU16(data + 2 * i));
        return;
    }
    const size_t bytes = blockBytes(type);
    for (int64_t b = 0; b < count / kBlock; ++b)
        decodeBlock(type, data + size_t(b) * bytes, out + b * kBlock);
}

} // namespace qvw
