#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace quillvane {

// The rolling row of loudness values drawn as the long-form audio ribbon: one level per
// 50 ms window of recognition samples, the newest last. A plain value owned by one
// main-thread owner.
class AudioLevelHistory {
public:
    static constexpr std::size_t levelCount = 24;
    // 50 ms at 16 kHz: 20 levels per second, 1.2 s of history.
    static constexpr std::int64_t windowSampleCount = 800;
    // Speech rarely reaches full scale; the gain makes ordinary voices fill the ribbon.
    static constexpr double gain = 8.0;

    using Levels = std::array<double, levelCount>;

    // Folds the samples into the windows; a window may span calls. Non-finite samples
    // count as silence.
    void append(std::span<const float> samples);
    void reset();

    // Values in 0...1, oldest first.
    [[nodiscard]] const Levels& levels() const { return m_levels; }
    // Sum of squared samples of the window being collected.
    [[nodiscard]] double power() const { return m_power; }
    // Samples already in the window being collected (0...799).
    [[nodiscard]] std::int64_t count() const { return m_count; }

private:
    void completeWindow();

    Levels m_levels{};
    double m_power = 0;
    std::int64_t m_count = 0;
};

} // namespace quillvane
