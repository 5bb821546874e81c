#pragma once

#include "core/Result.h"

#include <cstdint>
#include <optional>

namespace quillvane {

// Places each converted buffer of one source on the common 16 kHz output timeline.
// The first buffer is anchored by its presentation time; every later one follows the
// previous without a gap, as long as the source neither skips input nor drifts more
// than maximumDriftSamples away from its timestamps. One owner serialises all calls.
class ResampledAudioClock {
public:
    enum class Failure {
        invalidTiming,
        discontinuity,
    };

    // 0.25 s of output frames.
    static constexpr std::int64_t maximumDriftSamples = 4000;

    // Returns the output position of the buffer's first sample. After a failure the
    // clock keeps its last good state, except that a raised maximumOffsetSamples stays.
    [[nodiscard]] Result<std::int64_t, Failure> outputStartFrame(std::int64_t inputFrameCount,
                                                                      std::int64_t outputFrameCount,
                                                                      double presentationSeconds,
                                                                      double inputSampleRate);

    // Largest distance seen between a continued position and its timestamp, in output
    // frames; never decreases.
    [[nodiscard]] std::int64_t maximumOffsetSamples() const { return m_maximumOffsetSamples; }
    [[nodiscard]] std::optional<std::int64_t> nextInputFrame() const { return m_nextInputFrame; }
    [[nodiscard]] std::optional<std::int64_t> nextOutputFrame() const { return m_nextOutputFrame; }
    [[nodiscard]] std::optional<double> inputRate() const { return m_inputRate; }

private:
    std::int64_t m_maximumOffsetSamples = 0;
    std::optional<std::int64_t> m_nextInputFrame;
    std::optional<std::int64_t> m_nextOutputFrame;
    std::optional<double> m_inputRate;
};

} // namespace quillvane
