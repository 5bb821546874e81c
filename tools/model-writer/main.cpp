// quillvane-model-writer [--shape test|tiny|base|small|medium|large] [--type f32|f16|q4_0|q4_1|q5_0|q5_1|q8_0]
//                        [--mels 80|128] [--vocab english|multilingual|v3] [--seed N]
//                        [--fixture [--no-speech] [--script TOKENS] [--prompted N:TOKENS]
//                                   [--languages CODE,CODE,...]] OUT
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model_writer.h"

namespace {

bool parseType(const std::string &name, int32_t &type)
{
    const struct {
        const char *name;
        int32_t id;
    } types[] = {{"f32", 0}, {"f16", 1}, {"q4_0", 2}, {"q4_1", 3}, {"q5_0", 6}, {"q5_1", 7}, {"q8_0", 8}};
    for (const auto &t : types)
        if (name == t.name) {
            type = t.id;
            return true;
        }
    return false;
}

std::vector<std::string> splitAtCommas(const std::string &list)
{
    std::vector<std::string> items;
    for (size_t at = 0; at <= list.size();) {
        const size_t end = std::min(list.find(',', at), list.size());
        items.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return items;
}

// N:TOKENS, N at least 2 (the previous-text marker and one token).
bool parsePrompted(const std::string &value, modelwriter::Options &options)
{
    const size_t colon = value.find(':');
    if (colon == std::string::npos)
        return false;
    options.promptLength = std::atoi(value.substr(0, colon).c_str());
    options.promptedScript = value.substr(colon + 1);
    return options.promptLength >= 2;
}

bool parseVocab(const std::string &name, int32_t &vocab)
{
    if (name == "english")
        vocab = 51864;
    else if (name == "multilingual")
        vocab = 51865;
    else if (name == "v3")
        vocab = 51866;
    else
        return false;
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: quillvane-model-writer [--shape test|tiny|base|small|medium|large] "
                         "[--type f32|f16|q4_0|q4_1|q5_0|q5_1|q8_0] [--mels N] "
                         "[--vocab english|multilingual|v3] [--seed N] [--fixture [--no-speech] [--script TOKENS] "
                         "[--prompted N:TOKENS] [--languages CODE,...]] OUT\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    modelwriter::Options options;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        bool ok = true;
        if (arg == "--fixture")
            options.fixture = true;
        else if (arg == "--no-speech")
            options.noSpeech = true;
        else if (arg == "--script" && hasValue)
            options.script = argv[++i];
        else if (arg == "--prompted" && hasValue)
            ok = parsePrompted(argv[++i], options);
        else if (arg == "--languages" && hasValue)
            options.languages = splitAtCommas(argv[++i]);
        else if (arg == "--shape" && hasValue)
            ok = modelwriter::parseShape(argv[++i], options.shape);
        else if (arg == "--type" && hasValue)
            ok = parseType(argv[++i], options.type);
        else if (arg == "--vocab" && hasValue)
            ok = parseVocab(argv[++i], options.shape.vocab);
        else if (arg == "--mels" && hasValue)
            options.shape.mels = std::atoi(argv[++i]);
        else if (arg == "--seed" && hasValue)
            options.seed = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        else if (arg[0] != '-' && out.empty())
            out = arg;
        else
            ok = false;
        if (!ok)
            return usage();
    }
    if (out.empty() || options.shape.mels < 1 || options.shape.mels > 256 || !modelwriter::validScript(options))
        return usage();
    if (!modelwriter::writeModel(out, options)) {
        std::fprintf(stderr, "quillvane-model-writer: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
