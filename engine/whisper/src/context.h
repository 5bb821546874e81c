#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decoder.h"
#include "encoder.h"
#include "model.h"

namespace qvw {

struct Segment {
    int64_t t0 = 0; // centiseconds from the first sample
    int64_t t1 = 0;
    std::string text;
};

// Milliseconds spent in each stage since the context was made.
struct Timings {
    double loadMs = 0;
    double melMs = 0;
    double encodeMs = 0;
    double decodeMs = 0;
    int64_t encodedWindows = 0;
    int64_t decodedTokens = 0;
};

} // namespace qvw

struct whisper_context {
    qvw::Model model;
    std::vector<float> pcm; // samples of whisper_pcm_to_mel, for whisper_lang_auto_detect
    std::vector<qvw::Segment> segments;
    std::vector<qvw::Token> pastTokens; // text of earlier windows and calls, for prompts
    int languageId = -1;
    qvw::Timings timings;
    // The encoder's buffers and the cross cache, made at the first window and
    // kept from call to call (tens of MB): made for every call, they were
    // fresh pages to the kernel each time, whose first touch delayed a
    // dictation's final pass by as much as a tenth of a second.
    std::optional<qvw::Encoder> encoder;
    qvw::CrossCache cross;
};
