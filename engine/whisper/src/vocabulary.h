#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvw {

using Token = int32_t;

// Ids of the special tokens. They sit after the text tokens and move with the
// vocabulary size: multilingual vocabularies have one more text token than
// English-only ones, and each language added after the first 99 pushes the
// task and timestamp tokens up by one.
struct SpecialTokens {
    Token eot = 0;          // end of text
    Token sot = 0;          // start of transcript
    Token translate = 0;
    Token transcribe = 0;
    Token startOfLm = 0;
    Token previous = 0;     // precedes the prompt of earlier text
    Token noSpeech = 0;
    Token noTimestamps = 0;
    Token timestampBegin = 0; // 0.00 s; each following id is 20 ms later
    int languageCount = 0;  // language tokens follow sot
};

struct Vocabulary {
    std::vector<std::string> text; // bytes of each token, empty for special ones
    SpecialTokens special;
    bool multilingual = false;

    bool isTimestamp(Token t) const { return t >= special.timestampBegin; }
    bool isText(Token t) const { return t >= 0 && t < special.eot; }
};

constexpr int32_t kEnglishVocabSize = 51864;
constexpr int32_t kMultilingualVocabSize = 51865;

// Vocabulary sizes the special-token layout is known for.
bool isKnownVocabSize(int32_t n_vocab);
SpecialTokens specialTokensFor(int32_t n_vocab);

// Language codes in token order; index i is token sot + 1 + i.
int knownLanguageCount();
const char *languageCode(int index);
int languageIndex(const char *code); // -1 when unknown

} // namespace qvw
