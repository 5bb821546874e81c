#pragma once

#include "engine/audio/RecognitionAudio.h"

#include <cstdint>
#include <vector>

namespace quillvane {

// One piece of a recording, handed to recognition in order.
struct WhisperAudioChunk {
    // 0 for a recording's first chunk, +1 for each chunk handed out after it.
    std::int64_t sequence = 0;
    // Recognition samples; never empty when handed out.
    std::vector<float> samples;
    // True only for the chunk that ends the stream.
    bool isFinal = false;

    [[nodiscard]] double durationSeconds() const
    {
        return static_cast<double>(samples.size()) / static_cast<double>(recognitionSampleRate);
    }
};

} // namespace quillvane
