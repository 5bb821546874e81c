#include "vocabulary.h"

#include <cstring>
#include <iterator>

namespace qvw {
namespace {

// Order of the language tokens in the published vocabulary.
const char *const kLanguages[] = {
    "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv",
    "it", "id", "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no",
    "th", "ur", "hr", "bg", "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr",
    "az", "sl", "kn", "et", "mk", "br", "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw",
    "gl", "mr", "pa", "si", "km", "sn", "yo", "so", "af", "oc", "ka", "be", "tg", "sd", "gu",
    "am", "yi", "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt", "sa", "lb", "my", "bo", "tl",
    "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue",
};
constexpr int kBaseLanguages = 99;

} // namespace

int knownLanguageCount()
{
    return int(std::size(kLanguages));
}

bool isKnownVocabSize(int32_t n_vocab)
{
    return n_vocab == kEnglishVocabSize
        || (n_vocab >= kMultilingualVocabSize
            && n_vocab - kMultilingualVocabSize + kBaseLanguages <= knownLanguageCount());
}

SpecialTokens specialTokensFor(int32_t n_vocab)
{
    const int multilingual = n_vocab >= kMultilingualVocabSize ? 1 : 0;
    const int extraLanguages = multilingual ? n_vocab - kMultilingualVocabSize : 0;
    SpecialTokens s;
    s.eot = 50256 + multilingual;
    s.sot = s.eot + 1;
    s.languageCount = kBaseLanguages + extraLanguages;
    s.translate = s.sot + 1 + s.languageCount;
    s.transcribe = s.translate + 1;
    s.startOfLm = s.translate + 2;
    s.previous = s.translate + 3;
    s.noSpeech = s.translate + 4;
    s.noTimestamps = s.translate + 5;
    s.timestampBegin = s.translate + 6;
    return s;
}

const char *languageCode(int index)
{
    return index >= 0 && index < knownLanguageCount() ? kLanguages[index] : nullptr;
}

int languageIndex(const char *code)
{
    for (int i = 0; i < knownLanguageCount(); ++i)
        if (std::strcmp(code, kLanguages[i]) == 0)
            return i;
    return -1;
}

} // namespace qvw
