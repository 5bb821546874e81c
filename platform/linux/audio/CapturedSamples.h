#pragma once

#include "dictation/AudioCapture.h"

#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace quillvane {

// The samples of one push-to-talk recording and its first gap, shared between the
// audio thread that appends and the main thread that reads. After a gap the recording
// is frozen: it would be recognised with a hole in it.
class CapturedSamples {
public:
    void append(std::span<const float> samples);
    // True only for the first gap since the last reset: that one is reported.
    [[nodiscard]] bool markGap();
    // Empties the samples, keeping their storage, and forgets the gap.
    void reset();

    std::vector<float> samples() const;
    std::size_t count() const;
    std::optional<AudioCaptureError> failure() const;

private:
    mutable std::mutex m_lock;
    std::vector<float> m_samples;
    std::optional<AudioCaptureError> m_failure;
};

} // namespace quillvane
