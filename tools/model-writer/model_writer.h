#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modelwriter {

struct Shape {
    int32_t width = 64;        // n_audio_state = n_text_state
    int32_t heads = 4;
    int32_t encoderLayers = 2;
    int32_t decoderLayers = 2;
    int32_t textContext = 448;
    int32_t mels = 80;
    int32_t vocab = 51865;     // 51864 English-only, 51865 multilingual, 51866 with one more language
};

// Element type of the weight matrices, by ggml id: 0 f32, 1 f16, 2 q4_0,
// 3 q4_1, 6 q5_0, 7 q5_1, 8 q8_0.
struct Options {
    Shape shape;
    int32_t type = 1;
    uint32_t seed = 1;
    bool fixture = false;  // decode kFixtureSentence whatever the audio
    bool noSpeech = false; // fixture only: the no-speech token follows start-of-transcript; pass the language
    // Fixture only: the tokens decoded after the prompt instead of the sentence,
    // separated by commas: "w<i>" the i-th word of the sentence, "t<centiseconds>"
    // a timestamp, "eot" the end of text, "w<i>*<n>" a word n times,
    // "w<i>@t<centiseconds>" a word with that timestamp the likeliest beside it.
    std::string script;
};

// The sentence the fixture model decodes, and the time of its closing timestamp.
extern const char *const kFixtureSentence;
constexpr int kFixtureEndCentiseconds = 300;

bool parseShape(const std::string &name, Shape &shape);
bool validScript(const Options &options);
bool writeModel(const std::string &path, const Options &options);

} // namespace modelwriter
