#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "half.h"
#include "tensor_types.h"

namespace {

using qvw::TensorType;

std::vector<uint8_t> block(std::initializer_list<uint16_t> halves, std::vector<uint8_t> rest)
{
    std::vector<uint8_t> b;
    for (uint16_t h : halves) {
        b.push_back(uint8_t(h & 0xff));
        b.push_back(uint8_t(h >> 8));
    }
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

constexpr uint16_t kHalfOne = 0x3c00;
constexpr uint16_t kHalfHalf = 0x3800;  // 0.5
constexpr uint16_t kHalfMinusTwo = 0xc000; // -2

std::vector<float> decode(TensorType type, const std::vector<uint8_t> &bytes)
{
    EXPECT_EQ(bytes.size(), qvw::blockBytes(type));
    std::vector<float> out(32);
    qvw::decodeElements(type, bytes.data(), 32, out.data());
    return out;
}

// Nibbles: byte j holds element j in its low half and element j + 16 in its
// high half.
TEST(TensorTypes, Q4_0IsSignedNibblesTimesScale)
{
    std::vector<uint8_t> qs(16, 0x88); // all zero after the offset of 8
    qs[0] = 0xf0;                      // element 0: 0 − 8, element 16: 15 − 8
    const std::vector<float> v = decode(TensorType::Q4_0, block({kHalfHalf}, qs));
    EXPECT_FLOAT_EQ(v[0], -4.0f);
    EXPECT_FLOAT_EQ(v[16], 3.5f);
    EXPECT_FLOAT_EQ(v[1], 0.0f);
}

TEST(TensorTypes, Q4_1AddsTheMinimum)
{
    std::vector<uint8_t> qs(16, 0);
    qs[3] = 0x52; // element 3: 2, element 19: 5
    const std::vector<float> v = decode(TensorType::Q4_1, block({kHalfHalf, kHalfMinusTwo}, qs));
    EXPECT_FLOAT_EQ(v[3], 2 * 0.5f - 2);
    EXPECT_FLOAT_EQ(v[19], 5 * 0.5f - 2);
    EXPECT_FLOAT_EQ(v[0], -2.0f);
}

// The fifth bits: bit j of the 32-bit word belongs to element j.
TEST(TensorTypes, Q5_0TakesTheFifthBitFromTheWord)
{
    std::vector<uint8_t> rest = {0x01, 0x00, 0x01, 0x00}; // bits 0 and 16
    std::vector<uint8_t> qs(16, 0);
    qs[0] = 0x33; // elements 0 and 16: low bits 3
    qs[1] = 0x03; // element 1: 3 without its fifth bit
    rest.insert(rest.end(), qs.begin(), qs.end());
    const std::vector<float> v = decode(TensorType::Q5_0, block({kHalfOne}, rest));
    EXPECT_FLOAT_EQ(v[0], float(19 - 16));
    EXPECT_FLOAT_EQ(v[16], float(19 - 16));
    EXPECT_FLOAT_EQ(v[1], float(3 - 16));
    EXPECT_FLOAT_EQ(v[17], -16.0f);
}

TEST(TensorTypes, Q5_1IsUnsignedWithMinimum)
{
    std::vector<uint8_t> rest = {0x00, 0x00, 0x00, 0x80}; // bit 31: element 31
    std::vector<uint8_t> qs(16, 0);
    qs[15] = 0xf0; // element 31: low bits 15
    rest.insert(rest.end(), qs.begin(), qs.end());
    const std::vector<float> v = decode(TensorType::Q5_1, block({kHalfHalf, kHalfOne}, rest));
    EXPECT_FLOAT_EQ(v[31], 31 * 0.5f + 1);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
}

TEST(TensorTypes, Q8_0IsSignedBytesTimesScale)
{
    std::vector<uint8_t> qs(32, 0);
    qs[0] = 0x81; // −127
    qs[31] = 100;
    const std::vector<float> v = decode(TensorType::Q8_0, block({kHalfHalf}, qs));
    EXPECT_FLOAT_EQ(v[0], -63.5f);
    EXPECT_FLOAT_EQ(v[31], 50.0f);
}

TEST(TensorTypes, HalfConversionRoundTripsAndRoundsToNearestEven)
{
    const struct {
        uint16_t half;
        float value;
    } exact[] = {{0x0000, 0.0f}, {0x8000, -0.0f}, {0x3c00, 1.0f}, {0xc000, -2.0f}, {0x7bff, 65504.0f},
                 {0x0001, 5.9604645e-8f}, {0x03ff, 6.0975552e-5f}, {0x0400, 6.1035156e-5f}, {0x7c00, INFINITY}};
    for (const auto &c : exact) {
        EXPECT_EQ(qvw::halfToFloat(c.half), c.value) << std::hex << c.half;
        EXPECT_EQ(qvw::floatToHalf(c.value), c.half) << c.value;
    }
    EXPECT_EQ(qvw::floatToHalf(1.0f + 1.0f / 2048), 0x3c00);     // halfway, stays even
    EXPECT_EQ(qvw::floatToHalf(1.0f + 3.0f / 2048), 0x3c02);     // halfway, rounds up to even
    EXPECT_EQ(qvw::floatToHalf(70000.0f), 0x7c00);               // beyond the range
    EXPECT_TRUE(std::isnan(qvw::halfToFloat(qvw::floatToHalf(NAN))));
}

} // namespace
