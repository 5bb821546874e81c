#include "model_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>

#include "file_types.h"
#include "quantise.h"
#include "tensor_types.h"
#include "vocabulary.h"

namespace modelwriter {
namespace {

constexpr int32_t kMagic = 0x67676d6c;
constexpr int32_t kAudioContext = 1500;
constexpr int kFftBins = 201;
constexpr int kSampleRate = 16000;

// How much of a word's direction a timestamp named beside it takes.
constexpr float kBesideShare = 0.7f;
// How much less of the first preferred language's direction each later one takes.
constexpr float kPreferenceStep = 0.2f;
constexpr size_t kMostPreferredLanguages = 5;

struct SpecialIds {
    int32_t eot, sot, translate, timestampBegin;
};

const char *const kFixtureWords[] = {" The", " quick", " brown", " fox", " jumps", " over", " the", " lazy", " dog", "."};
constexpr int kFirstWordToken = 1000;

class Writer {
public:
    explicit Writer(const std::string &path) : out_(path, std::ios::binary) {}
    bool ok() const { return bool(out_); }

    void i32(int32_t v) { out_.write(reinterpret_cast<const char *>(&v), 4); }
    void bytes(const void *data, size_t n) { out_.write(static_cast<const char *>(data), std::streamsize(n)); }

    void tensor(const std::string &name, std::vector<int32_t> ne, int32_t type, const std::vector<float> &values)
    {
        i32(int32_t(ne.size()));
        i32(int32_t(name.size()));
        i32(type);
        for (int32_t n : ne)
            i32(n);
        bytes(name.data(), name.size());
        std::vector<uint8_t> encoded;
        encodeElements(type, values.data(), int64_t(values.size()), encoded);
        bytes(encoded.data(), encoded.size());
    }

private:
    std::ofstream out_;
};

// Slaney-style mel scale: linear below 1 kHz, logarithmic above.
double hzToMel(double hz)
{
    return hz < 1000 ? hz * 3 / 200 : 15 + std::log(hz / 1000) * 27 / std::log(6.4);
}

double melToHz(double mel)
{
    return mel < 15 ? mel * 200 / 3 : 1000 * std::exp((mel - 15) * std::log(6.4) / 27);
}

// Triangular filters over the 201 FFT bins, area-normalised.
std::vector<float> melFilters(int mels)
{
    std::vector<double> edges(size_t(mels) + 2);
    const double top = hzToMel(kSampleRate / 2.0);
    for (size_t i = 0; i < edges.size(); ++i)
        edges[i] = melToHz(top * double(i) / double(mels + 1));
    std::vector<float> filters(size_t(mels) * kFftBins);
    for (int m = 0; m < mels; ++m) {
        const double lo = edges[size_t(m)], mid = edges[size_t(m) + 1], hi = edges[size_t(m) + 2];
        for (int k = 0; k < kFftBins; ++k) {
            const double hz = double(k) * kSampleRate / 400.0;
            const double w = std::max(0.0, std::min((hz - lo) / (mid - lo), (hi - hz) / (hi - mid)));
            filters[size_t(m) * kFftBins + size_t(k)] = float(w * 2.0 / (hi - lo));
        }
    }
    return filters;
}

int32_t endOfText(const Shape &s)
{
    return s.vocab >= 51865 ? 50257 : 50256;
}

// Byte tokens first, then the fixture's words, then word-like fillers.
std::vector<std::string> vocabulary(const Shape &s)
{
    std::vector<std::string> tokens(size_t(endOfText(s)));
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (i < 256)
            tokens[i] = std::string(1, char(i));
        else if (i >= kFirstWordToken && i < kFirstWordToken + std::size(kFixtureWords))
            tokens[i] = kFixtureWords[i - kFirstWordToken];
        else
            tokens[i] = " w" + std::to_string(i);
    }
    return tokens;
}

int32_t languageCount(const Shape &s)
{
    return 99 + (s.vocab > 51865 ? s.vocab - 51865 : 0);
}

// The tokens of a fixture script (see Options::script), each with the
// timestamp it names as likeliest beside it (-1 for none), or an empty list
// when an item is not understood.
struct Scripted {
    int32_t token;
    int32_t likeliestTimestamp;
};

int32_t scriptToken(const std::string &name, int32_t eot, int32_t timestampBegin)
{
    if (name == "eot")
        return eot;
    if (name.size() > 1 && name[0] == 't')
        return timestampBegin + std::atoi(name.c_str() + 1) / 2;
    if (name.size() > 1 && name[0] == 'w' && std::atoi(name.c_str() + 1) < int(std::size(kFixtureWords)))
        return kFirstWordToken + std::atoi(name.c_str() + 1);
    return -1;
}

std::vector<Scripted> scriptTokens(const std::string &script, int32_t eot, int32_t timestampBegin)
{
    std::vector<Scripted> tokens;
    size_t at = 0;
    while (at <= script.size()) {
        const size_t end = std::min(script.find(',', at), script.size());
        const std::string item = script.substr(at, end - at);
        at = end + 1;
        const size_t star = item.find('*'), beside = item.find('@');
        const int repeat = star == std::string::npos ? 1 : std::atoi(item.c_str() + star + 1);
        const int32_t token = scriptToken(item.substr(0, std::min(star, beside)), eot, timestampBegin);
        const int32_t timestamp = beside == std::string::npos
            ? -1 : scriptToken(item.substr(beside + 1, star == std::string::npos ? star : star - beside - 1), eot,
                               timestampBegin);
        const bool besideAText = timestamp >= timestampBegin && token >= 0 && token < eot;
        if (token < 0 || repeat < 1 || (beside != std::string::npos && !besideAText))
            return {};
        tokens.insert(tokens.end(), size_t(repeat), Scripted{token, timestamp});
    }
    return tokens;
}

SpecialIds specialIds(const Shape &s)
{
    SpecialIds ids;
    ids.eot = endOfText(s);
    ids.sot = ids.eot + 1;
    ids.translate = ids.sot + 1 + languageCount(s);
    ids.timestampBegin = ids.translate + 6;
    return ids;
}

int32_t languageToken(const Options &o, size_t preference)
{
    const int index = o.languages.empty() ? 0 : qvw::languageIndex(o.languages[preference].c_str());
    return specialIds(o.shape).sot + 1 + index;
}

// The token sequence the fixture decodes from start-of-transcript on, the
// language and task included: the sentence, or the script's tokens.
std::vector<int32_t> fixtureSequence(const Options &o, const std::string &script)
{
    const SpecialIds ids = specialIds(o.shape);
    std::vector<int32_t> seq{ids.sot};
    if (o.shape.vocab >= 51865) {
        seq.push_back(languageToken(o, 0));
        seq.push_back(ids.translate + 1); // transcribe
    }
    if (!script.empty()) {
        for (const Scripted &t : scriptTokens(script, ids.eot, ids.timestampBegin))
            seq.push_back(t.token);
        return seq;
    }
    seq.push_back(ids.timestampBegin);
    for (size_t i = 0; i < std::size(kFixtureWords); ++i)
        seq.push_back(kFirstWordToken + int32_t(i));
    seq.push_back(ids.timestampBegin + kFixtureEndCentiseconds / 2);
    seq.push_back(ids.eot);
    return seq;
}

class Weights {
public:
    Weights(uint32_t seed) : rng_(seed) {}

    std::vector<float> normal(size_t n, float sigma)
    {
        std::normal_distribution<float> dist(0.0f, sigma);
        std::vector<float> v(n);
        for (float &x : v)
            x = dist(rng_);
        return v;
    }

    std::vector<float> around(size_t n, float centre, float spread)
    {
        std::vector<float> v = normal(n, spread);
        for (float &x : v)
            x += centre;
        return v;
    }

private:
    std::mt19937 rng_;
};

struct Plan {
    const Options &options;
    Writer &out;
    Weights &weights;

    int32_t matrixType(int32_t cols) const
    {
        const int32_t t = options.type;
        return t >= 2 && cols % 32 != 0 ? 1 : t;
    }

    void vector(const std::string &name, std::vector<float> values)
    {
        out.tensor(name, {int32_t(values.size())}, 0, values);
    }

    void norm(const std::string &name, int32_t width)
    {
        vector(name + ".weight", weights.around(size_t(width), 1.0f, 0.05f));
        vector(name + ".bias", weights.normal(size_t(width), 0.05f));
    }

    void linear(const std::string &name, int32_t in, int32_t outWidth, bool bias, bool zero = false)
    {
        std::vector<float> w = zero ? std::vector<float>(size_t(in) * size_t(outWidth))
                                    : weights.normal(size_t(in) * size_t(outWidth), 1.0f / std::sqrt(float(in)));
        out.tensor(name + ".weight", {in, outWidth}, matrixType(in), w);
        if (bias)
            vector(name + ".bias", zero ? std::vector<float>(size_t(outWidth)) : weights.normal(size_t(outWidth), 0.05f));
    }

    void attention(const std::string &block, const std::string &normName, int32_t d, bool zeroOut)
    {
        norm(normName, d);
        linear(block + ".query", d, d, true);
        linear(block + ".key", d, d, false);
        linear(block + ".value", d, d, true);
        linear(block + ".out", d, d, true, zeroOut);
    }

    void encoder()
    {
        const Shape &s = options.shape;
        const int32_t d = s.width;
        const int32_t convType = options.type == 0 ? 0 : 1;
        out.tensor("encoder.conv1.weight", {3, s.mels, d}, convType,
                   weights.normal(size_t(3 * s.mels * d), 1.0f / std::sqrt(3.0f * float(s.mels))));
        out.tensor("encoder.conv1.bias", {1, d}, 0, weights.normal(size_t(d), 0.05f));
        out.tensor("encoder.conv2.weight", {3, d, d}, convType,
                   weights.normal(size_t(3 * d * d), 1.0f / std::sqrt(3.0f * float(d))));
        out.tensor("encoder.conv2.bias", {1, d}, 0, weights.normal(size_t(d), 0.05f));
        out.tensor("encoder.positional_embedding", {d, kAudioContext}, 0,
                   weights.normal(size_t(d) * kAudioContext, 0.1f));
        for (int32_t i = 0; i < s.encoderLayers; ++i) {
            const std::string p = "encoder.blocks." + std::to_string(i) + ".";
            attention(p + "attn", p + "attn_ln", d, false);
            norm(p + "mlp_ln", d);
            linear(p + "mlp.0", d, 4 * d, true);
            linear(p + "mlp.2", 4 * d, d, true);
        }
        norm("encoder.ln_post", d);
    }

    // With every attention and MLP output of the decoder zeroed, a position's
    // state is its token embedding plus its position embedding; making the
    // position embedding the step to the next token of the sentence makes the
    // final state that token's embedding, which then wins the logits by far.
    std::vector<float> fixturePositions(const std::vector<float> &embedding)
    {
        const Shape &s = options.shape;
        const size_t d = size_t(s.width);
        std::vector<float> positions(size_t(s.textContext) * d);
        const auto stepTo = [&](const std::vector<int32_t> &seq, size_t first) {
            for (size_t p = 0; p + 1 < seq.size() && first + p < size_t(s.textContext); ++p)
                for (size_t j = 0; j < d; ++j)
                    positions[(first + p) * d + j] =
                        embedding[size_t(seq[p + 1]) * d + j] - embedding[size_t(seq[p]) * d + j];
        };
        const std::vector<int32_t> seq = fixtureSequence(options, options.script);
        stepTo(seq, 0);
        if (options.promptLength > 0)
            stepTo(fixtureSequence(options, options.promptedScript), size_t(options.promptLength));
        if (options.noSpeech) {
            const size_t noSpeechToken = size_t(seq[0]) + 1 + size_t(languageCount(s)) + 4;
            for (size_t j = 0; j < d; ++j)
                positions[j] = embedding[noSpeechToken * d + j] - embedding[size_t(seq[0]) * d + j];
        }
        return positions;
    }

    // Detection reads the state after start-of-transcript, which is the first
    // preferred language's embedding: each later one shares less of its
    // direction, and every other language none of it.
    void preferLanguages(std::vector<float> &e) const
    {
        if (options.languages.empty())
            return;
        const size_t d = size_t(options.shape.width);
        const size_t first = size_t(languageToken(options, 0));
        const float *top = e.data() + first * d;
        double topNorm = 0;
        for (size_t j = 0; j < d; ++j)
            topNorm += double(top[j]) * top[j];
        const int32_t sot = specialIds(options.shape).sot;
        for (int32_t l = 0; l < languageCount(options.shape); ++l) {
            const size_t token = size_t(sot + 1 + l);
            if (token == first)
                continue;
            float *v = e.data() + token * d;
            double along = 0;
            for (size_t j = 0; j < d; ++j)
                along += double(v[j]) * top[j];
            for (size_t j = 0; j < d; ++j)
                v[j] -= float(along / topNorm) * top[j];
            const auto named = std::find_if(options.languages.begin() + 1, options.languages.end(),
                                            [&](const std::string &code) { return qvw::languageIndex(code.c_str()) == l; });
            if (named == options.languages.end())
                continue;
            const float share = 1.0f - kPreferenceStep * float(named - options.languages.begin());
            for (size_t j = 0; j < d; ++j)
                v[j] = share * top[j] + std::sqrt(1 - share * share) * v[j];
        }
    }

    // The fixture's embedding is taken as the file will store it, so that the
    // position steps land exactly on the next token. A timestamp a script
    // names beside a word shares most of the word's direction: where the
    // word wins, that timestamp is the likeliest one, far below the word.
    std::vector<float> tokenEmbedding()
    {
        std::vector<float> e = weights.normal(size_t(options.shape.vocab) * size_t(options.shape.width), 1.0f);
        if (!options.fixture)
            return e;
        preferLanguages(e);
        const size_t d = size_t(options.shape.width);
        const SpecialIds ids = specialIds(options.shape);
        for (const Scripted &t : scriptTokens(options.script, ids.eot, ids.timestampBegin))
            if (t.likeliestTimestamp >= 0)
                for (size_t j = 0; j < d; ++j) {
                    float &v = e[size_t(t.likeliestTimestamp) * d + j];
                    v = kBesideShare * e[size_t(t.token) * d + j] + std::sqrt(1 - kBesideShare * kBesideShare) * v;
                }
        const int32_t type = matrixType(options.shape.width);
        std::vector<uint8_t> bytes;
        encodeElements(type, e.data(), int64_t(e.size()), bytes);
        qvw::decodeElements(qvw::TensorType(type), bytes.data(), int64_t(e.size()), e.data());
        return e;
    }

    void decoder()
    {
        const Shape &s = options.shape;
        const int32_t d = s.width;
        const std::vector<float> embedding = tokenEmbedding();
        out.tensor("decoder.token_embedding.weight", {d, s.vocab}, matrixType(d), embedding);
        out.tensor("decoder.positional_embedding", {d, s.textContext}, 0,
                   options.fixture ? fixturePositions(embedding) : weights.normal(size_t(d) * size_t(s.textContext), 0.1f));
        for (int32_t i = 0; i < s.decoderLayers; ++i) {
            const std::string p = "decoder.blocks." + std::to_string(i) + ".";
            attention(p + "attn", p + "attn_ln", d, options.fixture);
            attention(p + "cross_attn", p + "cross_attn_ln", d, options.fixture);
            norm(p + "mlp_ln", d);
            linear(p + "mlp.0", d, 4 * d, true);
            linear(p + "mlp.2", 4 * d, d, true, options.fixture);
        }
        if (options.fixture) {
            vector("decoder.ln.weight", std::vector<float>(size_t(d), 1.0f));
            vector("decoder.ln.bias", std::vector<float>(size_t(d), 0.0f));
        } else {
            norm("decoder.ln", d);
        }
    }
};

} // namespace

const char *const kFixtureSentence = "The quick brown fox jumps over the lazy dog.";

bool parseShape(const std::string &name, Shape &shape)
{
    struct Named {
        const char *name;
        int32_t width, heads, layers;
    };
    const Named shapes[] = {
        {"test", 64, 4, 2}, {"tiny", 384, 6, 4}, {"base", 512, 8, 6},
        {"small", 768, 12, 12}, {"medium", 1024, 16, 24}, {"large", 1280, 20, 32},
    };
    for (const Named &n : shapes)
        if (name == n.name) {
            shape.width = n.width;
            shape.heads = n.heads;
            shape.encoderLayers = shape.decoderLayers = n.layers;
            return true;
        }
    return false;
}

bool validScript(const Options &options)
{
    const SpecialIds ids = specialIds(options.shape);
    const auto understood = [&](const std::string &script) {
        return script.empty() || !scriptTokens(script, ids.eot, ids.timestampBegin).empty();
    };
    const auto known = [&](const std::string &code) {
        const int index = qvw::languageIndex(code.c_str());
        return index >= 0 && index < languageCount(options.shape);
    };
    const bool languagesFit = options.languages.empty()
        || (options.shape.vocab >= 51865 && options.languages.size() <= kMostPreferredLanguages
            && std::all_of(options.languages.begin(), options.languages.end(), known));
    const bool promptFits = options.promptLength == 0
        || (!options.promptedScript.empty()
            && fixtureSequence(options, options.script).size() <= size_t(options.promptLength)
            && options.promptLength + fixtureSequence(options, options.promptedScript).size()
                <= size_t(options.shape.textContext));
    return understood(options.script) && understood(options.promptedScript) && languagesFit && promptFits;
}

bool writeModel(const std::string &path, const Options &options)
{
    const Shape &s = options.shape;
    Writer out(path);
    if (!out.ok())
        return false;
    out.i32(kMagic);
    for (int32_t v : {s.vocab, kAudioContext, s.width, s.heads, s.encoderLayers, s.textContext, s.width, s.heads,
                      s.decoderLayers, s.mels, qvw::headerFileType(qvw::TensorType(options.type))})
        out.i32(v);
    out.i32(s.mels);
    out.i32(kFftBins);
    const std::vector<float> filters = melFilters(s.mels);
    out.bytes(filters.data(), filters.size() * sizeof(float));
    const std::vector<std::string> tokens = vocabulary(s);
    out.i32(int32_t(tokens.size()));
    for (const std::string &t : tokens) {
        out.i32(int32_t(t.size()));
        out.bytes(t.data(), t.size());
    }
    Weights weights(options.seed);
    Plan plan{options, out, weights};
    plan.encoder();
    plan.decoder();
    return out.ok();
}

} // namespace modelwriter
