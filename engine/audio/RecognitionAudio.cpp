#include "engine/audio/RecognitionAudio.h"

#include <cmath>

namespace quillvane {

std::optional<std::int64_t> roundedToInt64(double value)
{
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    // 2^63 is exact as a double; every double below it and at or above -2^63 converts.
    constexpr double limit = 9223372036854775808.0;
    const double rounded = std::round(value);
    if (rounded >= limit || rounded < -limit) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(rounded);
}

} // namespace quillvane
