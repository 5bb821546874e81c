#include "search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string_view>

#include "kernels.h"

namespace qvw {
namespace {

constexpr float kNegInf = -std::numeric_limits<float>::infinity();
constexpr double kTimestampSeconds = 0.02;
constexpr int kRepetitionWindow = 32; // tokens judged for repetition
constexpr int kFramesPerTimestamp = 2;
// A window's decoding ends at a timestamp this close to the end of the audio,
// or beyond it (frames of 10 ms).
constexpr int kEndMarginFrames = 10;
// Tokens sampled per window at most: whisper.cpp's half the text context less four.
constexpr int kCapBelowHalfContext = 4;

// Annotation and music symbols a speech transcript should not contain.
bool isNonSpeech(std::string_view text)
{
    if (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    static const std::string_view kSymbols[] = {
        "\"", "#", "(", ")", "*", "+", "/", ":", ";", "<", "=", ">", "@", "[", "\\", "]", "^", "_", "`", "{",
        "|", "}", "~", "「", "」", "『", "』", "<<", ">>", "<<<", ">>>", "--", "---", "-(", "-[", "('", "(\"",
        "((", "))", "(((", ")))", "[[", "]]", "{{", "}}", "♪♪", "♪♪♪", "-", "'",
    };
    static const std::string_view kMusic[] = {"♩", "♪", "♫", "♬", "♭", "♮", "♯"};
    for (std::string_view s : kSymbols)
        if (text == s)
            return true;
    for (std::string_view s : kMusic)
        if (text.substr(0, s.size()) == s)
            return true;
    return false;
}

// Shannon entropy (nats) of the token counts of the last tokens; a window
// that keeps repeating a few tokens scores low.
double tailEntropy(const std::vector<Token> &tokens)
{
    const size_t n = std::min<size_t>(tokens.size(), kRepetitionWindow);
    std::map<Token, int> counts;
    for (size_t i = tokens.size() - n; i < tokens.size(); ++i)
        ++counts[tokens[i]];
    double entropy = 0;
    for (const auto &[token, count] : counts) {
        const double p = double(count) / double(n);
        entropy -= p * std::log(p);
    }
    return entropy;
}

// A model with weights that are not numbers gives logits that are not
// numbers, at every step and every temperature alike.
bool allFinite(const std::vector<float> &logits)
{
    return std::all_of(logits.begin(), logits.end(), [](float v) { return std::isfinite(v); });
}

} // namespace

std::vector<float> fallbackTemperatures(float first, float step)
{
    std::vector<float> temperatures{first};
    for (int i = 1; step > 0 && i < kMaxTemperatures && first + float(i) * step <= 1.0f + 1e-6f; ++i)
        temperatures.push_back(first + float(i) * step);
    return temperatures;
}

std::vector<float> logSoftmax(const std::vector<float> &logits)
{
    const double lse = logSumExp(logits.data(), int(logits.size()));
    std::vector<float> out(logits.size());
    for (size_t i = 0; i < logits.size(); ++i)
        out[i] = float(double(logits[i]) - lse);
    return out;
}

SearchRules makeRules(const Vocabulary &vocab, const whisper_full_params &params)
{
    SearchRules rules;
    const SpecialTokens &s = vocab.special;
    rules.timestamps = !params.no_timestamps;
    rules.suppressBlank = params.suppress_blank;
    rules.maxInitialTimestamp = params.max_initial_ts > 0
        ? int(std::lround(params.max_initial_ts / kTimestampSeconds)) : -1;
    rules.maxTokens = std::max(0, params.max_tokens);
    for (Token t = s.eot + 1; t < s.timestampBegin; ++t)
        rules.suppressed.push_back(t);
    for (Token t = 0; t < s.eot; ++t) {
        const std::string &text = vocab.text[size_t(t)];
        if (params.suppress_nst && isNonSpeech(text))
            rules.suppressed.push_back(t);
        if (text == " ")
            rules.blank.push_back(t);
    }
    return rules;
}

WindowSearch::WindowSearch(const Model &model, Decoder &decoder, ThreadPool &pool, const SearchRules &rules,
                           const whisper_full_params &params, const StopCheck &stop)
    : model_(model)
    , decoder_(decoder)
    , pool_(pool)
    , rules_(rules)
    , params_(params)
    , stop_(stop)
{
}

// The timestamp rules, as whisper.cpp applies them: timestamps come in pairs
// around text (one closing and one opening, except before the end of text),
// never go below the last one (an equal one is allowed, so a segment may
// last no time), the first token may be text or a timestamp no later than
// the initial limit, and a timestamp is forced when timestamps together are
// more likely than any single text token.
void applyRules(const SearchRules &rules, const SpecialTokens &s, const std::vector<Token> &sampled,
                std::vector<float> &logits)
{
    const int n = int(logits.size());
    for (Token t : rules.suppressed)
        logits[size_t(t)] = kNegInf;
    if (sampled.empty() && rules.suppressBlank) {
        for (Token t : rules.blank)
            logits[size_t(t)] = kNegInf;
        logits[size_t(s.eot)] = kNegInf;
    }
    if (!rules.timestamps) {
        std::fill(logits.begin() + s.timestampBegin, logits.end(), kNegInf);
        return;
    }
    const bool lastWasTimestamp = !sampled.empty() && sampled.back() >= s.timestampBegin;
    const bool penultimateWasTimestamp = sampled.size() < 2 || sampled[sampled.size() - 2] >= s.timestampBegin;
    if (lastWasTimestamp && penultimateWasTimestamp)
        std::fill(logits.begin() + s.timestampBegin, logits.end(), kNegInf);
    else if (lastWasTimestamp)
        std::fill(logits.begin(), logits.begin() + s.eot, kNegInf);
    const auto lastTimestamp =
        std::find_if(sampled.rbegin(), sampled.rend(), [&](Token t) { return t >= s.timestampBegin; });
    if (lastTimestamp != sampled.rend())
        std::fill(logits.begin() + s.timestampBegin, logits.begin() + std::min(n, int(*lastTimestamp)), kNegInf);
    if (sampled.empty() && rules.maxInitialTimestamp >= 0) {
        const int last = std::min(n, s.timestampBegin + rules.maxInitialTimestamp + 1);
        std::fill(logits.begin() + last, logits.end(), kNegInf);
    }
    // Compared as log-probabilities the common normaliser cancels out.
    const float timestampMass = logSumExp(logits.data() + s.timestampBegin, n - s.timestampBegin);
    const float bestText = *std::max_element(logits.begin(), logits.begin() + s.timestampBegin);
    if (timestampMass > bestText)
        std::fill(logits.begin(), logits.begin() + s.timestampBegin, kNegInf);
}

// Greedy at temperature 0, otherwise a draw from softmax(logits / T). The
// log-probability recorded is that of the untempered distribution.
Token WindowSearch::pick(const std::vector<float> &logits, float temperature, double &logprob)
{
    Token chosen = Token(std::max_element(logits.begin(), logits.end()) - logits.begin());
    if (temperature > 0) {
        // A model with non-finite weights yields non-finite logits; those
        // weigh nothing, and with nothing left the greedy choice stands.
        const float max = logits[size_t(chosen)];
        std::vector<double> weights(logits.size());
        double total = 0;
        for (size_t i = 0; i < logits.size(); ++i) {
            const double w = std::exp(double(logits[i] - max) / temperature);
            weights[i] = std::isfinite(w) ? w : 0.0;
            total += weights[i];
        }
        if (total > 0) {
            std::discrete_distribution<Token> draw(weights.begin(), weights.end());
            chosen = draw(rng_);
        }
    }
    logprob = double(logits[size_t(chosen)]) - logSumExp(logits.data(), int(logits.size()));
    return chosen;
}

WindowResult WindowSearch::candidate(const CrossCache &cross, SelfCache cache, std::vector<float> logits,
                                     float temperature, int64_t &steps)
{
    const SpecialTokens &s = model_.vocab.special;
    WindowResult r;
    r.temperature = temperature;
    int sampledCount = 0;
    for (;;) {
        if (!allFinite(logits)) {
            r.nonFinite = true;
            r.tokens.clear();
            return r;
        }
        applyRules(rules_, s, r.tokens, logits);
        double logprob = 0;
        const Token token = pick(logits, temperature, logprob);
        r.sumLogprob += logprob;
        ++sampledCount;
        if (token == s.eot)
            break;
        r.tokens.push_back(token);
        const bool full = int(r.tokens.size()) >= sampleLimit_
            || (rules_.maxTokens > 0 && int(r.tokens.size()) >= rules_.maxTokens);
        const bool pastTheEnd = token > s.timestampBegin
            && (token - s.timestampBegin) * kFramesPerTimestamp + kEndMarginFrames >= framesLeft_;
        if (full || pastTheEnd)
            break;
        if (stop_()) {
            r.stopped = true;
            return r;
        }
        decoder_.decode(cross, cache, &token, 1, logits.data(), pool_);
        ++steps;
    }
    r.avgLogprob = r.sumLogprob / sampledCount;
    r.repetitive = r.tokens.size() >= size_t(kRepetitionWindow) && tailEntropy(r.tokens) < params_.entropy_thold;
    return r;
}

double WindowSearch::score(const WindowResult &r) const
{
    const double length = double(r.tokens.size() + 1);
    if (params_.length_penalty < 0)
        return r.sumLogprob / length;
    return r.sumLogprob / std::pow((5.0 + length) / 6.0, double(params_.length_penalty));
}

bool WindowSearch::needsFallback(const WindowResult &r) const
{
    if (r.noSpeechProb > params_.no_speech_thold && r.avgLogprob < params_.logprob_thold)
        return false; // silence; judged by the caller, not retried
    return r.repetitive || r.avgLogprob < params_.logprob_thold;
}

WindowResult WindowSearch::run(const CrossCache &cross, const std::vector<Token> &prompt, int sotIndex,
                               int framesLeft, int64_t &steps)
{
    framesLeft_ = framesLeft;
    const SpecialTokens &s = model_.vocab.special;
    SelfCache cache = decoder_.emptyCache();
    std::vector<float> logits(size_t(model_.hp.n_vocab));
    // The no-speech probability is read where the decoder has just seen the
    // start-of-transcript token, before language and task.
    decoder_.decode(cross, cache, prompt.data(), sotIndex + 1, logits.data(), pool_);
    const double noSpeech = std::exp(double(logSoftmax(logits)[size_t(s.noSpeech)]));
    const int rest = int(prompt.size()) - sotIndex - 1;
    if (rest > 0)
        decoder_.decode(cross, cache, prompt.data() + sotIndex + 1, rest, logits.data(), pool_);
    steps += int64_t(prompt.size());
    sampleLimit_ = std::min(model_.hp.n_text_ctx / 2 - kCapBelowHalfContext, model_.hp.n_text_ctx - int(prompt.size()));

    WindowResult accepted;
    for (float t : fallbackTemperatures(params_.temperature, params_.temperature_inc)) {
        const int candidates = t > 0 ? std::max(1, params_.greedy.best_of) : 1;
        bool first = true;
        for (int c = 0; c < candidates; ++c) {
            WindowResult r = candidate(cross, cache, logits, t, steps);
            if (r.nonFinite || r.stopped)
                return r;
            if (first || score(r) > score(accepted))
                accepted = std::move(r);
            first = false;
        }
        accepted.noSpeechProb = noSpeech;
        if (!needsFallback(accepted))
            break;
    }
    return accepted;
}

} // namespace qvw
