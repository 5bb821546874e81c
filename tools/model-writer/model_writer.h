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
    // Fixture only: with a prompt of promptLength tokens before start-of-transcript
    // (the previous-text marker and promptLength - 1 text tokens), the tokens of
    // promptedScript (as script) are decoded instead; 0 = no such prompt. The
    // sequence without a prompt must end before position promptLength.
    int promptLength = 0;
    std::string promptedScript;
    // Fixture only: language codes in the order detection prefers them, every one
    // ahead of the languages not named, the first the one the fixture decodes in
    // (English when none is named).
    std::vector<std::string> languages;
};

// The sentence the fixture model decodes, and the time of its closing timestamp.
extern const char *const kFixtureSentence;
constexpr int kFixtureEndCentiseconds = 300;

bool parseShape(const std::string &name, Shape &shape);
// The scripts are understood and fit the text context, and the named languages exist.
bool validScript(const Options &options);
bool writeModel(const std::string &path, const Options &options);

} // namespace modelwriter
