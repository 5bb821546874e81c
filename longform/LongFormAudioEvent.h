#pragma once

#include <utility>
#include <vector>

namespace quillvane {

// What a long-form input hands to the transcription loop: a block of recognition
// samples, or the checkpoint that says a pause took effect and everything recorded
// before it has been delivered.
struct LongFormAudioEvent {
    enum class Kind { samples, checkpoint };

    static LongFormAudioEvent ofSamples(std::vector<float> block) { return {Kind::samples, std::move(block)}; }
    static LongFormAudioEvent checkpoint() { return {Kind::checkpoint, {}}; }

    Kind kind = Kind::samples;
    // 16 kHz mono; empty for a checkpoint.
    std::vector<float> samples;
};

} // namespace quillvane
