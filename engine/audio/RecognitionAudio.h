#pragma once

#include <cstdint>
#include <optional>

namespace quillvane {

// Every sample handed to recognition is 32-bit float mono at this rate.
inline constexpr std::int64_t recognitionSampleRate = 16000;

// Rounds to the nearest integer, halves away from zero. Empty when the value is not
// finite or the result does not fit a signed 64-bit integer, so callers never hit the
// undefined conversion of an out-of-range double.
[[nodiscard]] std::optional<std::int64_t> roundedToInt64(double value);

} // namespace quillvane
