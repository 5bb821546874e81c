#include "quantise.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "half.h"

namespace modelwriter {
namespace {

constexpr int kBlock = 32;

void putHalf(std::vector<uint8_t> &out, float value)
{
    const uint16_t h = qvw::floatToHalf(value);
    out.push_back(uint8_t(h & 0xff));
    out.push_back(uint8_t(h >> 8));
}

int clampInt(float v, int lo, int hi)
{
    return std::clamp(int(std::lround(v)), lo, hi);
}

// The 4-bit types store the levels' low nibbles in pairs (j with j + 16); the 5-bit
// types first store every level's fifth bit in one 32-bit word.
void packLevels(const uint8_t (&q)[kBlock], std::vector<uint8_t> &out, bool fifthBit)
{
    if (fifthBit) {
        uint32_t qh = 0;
        for (int j = 0; j < kBlock; ++j)
            qh |= uint32_t((q[j] >> 4) & 1) << j;
        for (int b = 0; b < 4; ++b)
            out.push_back(uint8_t(qh >> (8 * b)));
    }
    for (int j = 0; j < kBlock / 2; ++j)
        out.push_back(uint8_t((q[j] & 0x0f) | ((q[j + kBlock / 2] & 0x0f) << 4)));
}

// Symmetric types: value ≈ (q − offset) · d, with q in [0, levels).
void encodeSymmetric(const float *x, int levels, std::vector<uint8_t> &out, bool fifthBit)
{
    float maxAbs = 0, extreme = 0;
    for (int j = 0; j < kBlock; ++j)
        if (std::fabs(x[j]) > maxAbs) {
            maxAbs = std::fabs(x[j]);
            extreme = x[j];
        }
    const int offset = levels / 2;
    const float d = extreme / -float(offset);
    const float inv = d != 0 ? 1.0f / d : 0.0f;
    putHalf(out, d);
    uint8_t q[kBlock];
    for (int j = 0; j < kBlock; ++j)
        q[j] = uint8_t(clampInt(x[j] * inv + float(offset), 0, levels - 1));
    packLevels(q, out, fifthBit);
}

// Types with a minimum: value ≈ q · d + m.
void encodeWithMinimum(const float *x, int levels, std::vector<uint8_t> &out, bool fifthBit)
{
    const float lo = *std::min_element(x, x + kBlock);
    const float hi = *std::max_element(x, x + kBlock);
    const float d = (hi - lo) / float(levels - 1);
    const float inv = d != 0 ? 1.0f / d : 0.0f;
    putHalf(out, d);
    putHalf(out, lo);
    uint8_t q[kBlock];
    for (int j = 0; j < kBlock; ++j)
        q[j] = uint8_t(clampInt((x[j] - lo) * inv, 0, levels - 1));
    packLevels(q, out, fifthBit);
}

void encodeQ8_0(const float *x, std::vector<uint8_t> &out)
{
    float maxAbs = 0;
    for (int j = 0; j < kBlock; ++j)
        maxAbs = std::max(maxAbs, std::fabs(x[j]));
    const float d = maxAbs / 127.0f;
    const float inv = d != 0 ? 1.0f / d : 0.0f;
    putHalf(out, d);
    for (int j = 0; j < kBlock; ++j)
        out.push_back(uint8_t(int8_t(clampInt(x[j] * inv, -127, 127))));
}

} // namespace

void encodeElements(int32_t type, const float *values, int64_t count, std::vector<uint8_t> &out)
{
    if (type == 0) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(values);
        out.insert(out.end(), bytes, bytes + count * 4);
        return;
    }
    if (type == 1) {
        for (int64_t i = 0; i < count; ++i)
            putHalf(out, values[i]);
        return;
    }
    for (int64_t b = 0; b < count / kBlock; ++b) {
        const float *x = values + b * kBlock;
        switch (type) {
        case 2: encodeSymmetric(x, 16, out, false); break;
        case 3: encodeWithMinimum(x, 16, out, false); break;
        case 6: encodeSymmetric(x, 32, out, true); break;
        case 7: encodeWithMinimum(x, 32, out, true); break;
        case 8: encodeQ8_0(x, out); break;
        default: break;
        }
    }
}

} // namespace modelwriter
