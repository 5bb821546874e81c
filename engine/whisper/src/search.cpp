#include "search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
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
constexpr float kSmallestSamplingTemperature = 1e-6f;
constexpr Token kNotANumber = -1;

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

// The timestamp with the highest of the logits, the rules applied; -1 when
// they allow none.
Token likeliestTimestamp(std::span<const float> logits, Token timestampBegin)
{
    const auto best = std::max_element(logits.begin() + timestampBegin, logits.end());
    return std::isinf(*best) && *best < 0 ? -1 : Token(best - logits.begin());
}

// A model with weights that are not numbers gives logits that are not
// numbers, at every step and every temperature alike.
bool allFinite(std::span<const float> logits)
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
                std::span<float> logits)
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

namespace {

// The greedy choice, or when `sampled` a draw from softmax(logits), which the
// caller has already divided by the temperature. The log-probability recorded
// is that of the distribution drawn from.
Token pick(std::span<const float> logits, bool sampled, std::mt19937 &rng, double &logprob)
{
    Token chosen = Token(std::max_element(logits.begin(), logits.end()) - logits.begin());
    if (sampled) {
        // One uniform draw walked along the probabilities: a distribution
        // object built for every token of every candidate cost as much as
        // the rest of the sampling together.
        thread_local std::vector<float> probabilities;
        probabilities.assign(logits.begin(), logits.end());
        softmaxRows(probabilities.data(), 1, int(probabilities.size()));
        double total = 0;
        for (float p : probabilities)
            total += std::isfinite(p) ? double(p) : 0.0;
        // A model with non-finite weights yields non-finite logits; those
        // weigh nothing, and with nothing left the greedy choice stands.
        if (total > 0) {
            double left = std::uniform_real_distribution<double>(0.0, total)(rng);
            for (size_t i = 0; i < probabilities.size(); ++i) {
                const double p = std::isfinite(probabilities[i]) ? double(probabilities[i]) : 0.0;
                if (p > 0)
                    chosen = Token(i);
                if ((left -= p) < 0)
                    break;
            }
            // The softmax already holds the chosen token's probability; a
            // second pass of exponentials over the vocabulary is not needed.
            logprob = std::log(double(probabilities[size_t(chosen)]) / total);
            return chosen;
        }
    }
    logprob = double(logits[size_t(chosen)]) - logSumExp(logits.data(), int(logits.size()));
    return chosen;
}

} // namespace

// A candidate's next token from its row of logits, every rule applied to
// them, and the token's log-probability; kNotANumber when the row holds
// values that are not numbers.
Token WindowSearch::draw(const WindowResult &r, std::span<float> row, float temperature, bool sampled,
                         std::mt19937 &rng, double &logprob) const
{
    if (!allFinite(row))
        return kNotANumber;
    // The rules, the timestamp test among them, see the tempered logits, as
    // in whisper.cpp.
    if (sampled)
        for (float &v : row)
            v /= temperature;
    applyRules(rules_, model_.vocab.special, r.tokens, row);
    return pick(row, sampled, rng, logprob);
}

// What a candidate keeps once it stops, as whisper.cpp keeps it: its tokens
// up to its last timestamp after the window's first instant (`kept` of
// them), the text after it left for the next window. Without such a
// timestamp it keeps everything, the end of text included, where the audio
// ends in this window or the window is one segment, and fails elsewhere; at
// the token cap it fails short of the window's middle. The scores count the
// kept tokens only.
void WindowSearch::conclude(WindowResult &r, const std::vector<double> &logprobs, size_t kept, Ending ending,
                            int framesLeft) const
{
    const Token begin = model_.vocab.special.timestampBegin;
    const bool timed = rules_.timestamps && !params_.single_segment;
    const bool audioEndsHere = framesLeft <= kMelFramesPerWindow + kEndMarginFrames;
    size_t counted = kept;
    if (ending == Ending::cap)
        r.failed = kept == 0 || (r.tokens[kept - 1] - begin) * kFramesPerTimestamp < kMelFramesPerWindow / 2;
    else if (!timed || kept == 0)
        counted = logprobs.size();
    r.failed = r.failed || (rules_.timestamps && kept == 0 && !audioEndsHere);
    if (r.failed) {
        r.avgLogprob = -std::numeric_limits<double>::infinity();
        return;
    }
    std::vector<Token> judged(r.tokens.begin(), r.tokens.begin() + long(std::min(counted, r.tokens.size())));
    if (counted > judged.size())
        judged.push_back(model_.vocab.special.eot);
    r.tokens.resize(std::min(counted, r.tokens.size()));
    r.length = int(counted);
    r.sumLogprob = std::accumulate(logprobs.begin(), logprobs.begin() + long(counted), 0.0);
    r.avgLogprob = r.sumLogprob / double(counted);
    r.repetitive = counted > size_t(kRepetitionWindow) && tailEntropy(judged) < params_.entropy_thold;
}

std::vector<WindowResult> WindowSearch::candidates(const CrossCache &cross, const SelfCache &prompt,
                                                   const std::vector<float> &logits, float temperature,
                                                   int framesLeft, std::vector<std::mt19937> generators,
                                                   int64_t &steps)
{
    const SpecialTokens &s = model_.vocab.special;
    const int context = model_.hp.n_text_ctx;
    const int sampleLimit = std::min(context / 2 - kCapBelowHalfContext, context - prompt.length);
    const size_t count = generators.size(), vocab = logits.size();
    // Logits divided by a temperature this small overflow to infinities, and
    // a draw at it is the greedy choice anyway.
    const bool sampled = temperature >= kSmallestSamplingTemperature;
    std::vector<WindowResult> results(count);
    // Each candidate's log-probabilities, one per sampled token, and how many
    // of its tokens reach its last timestamp after the window's first instant.
    std::vector<std::vector<double>> logprobs(count);
    std::vector<size_t> kept(count);
    // Each candidate copies the prompt's rows and grows its own cache; the
    // cache of a finished one is let go at once.
    std::vector<SelfCache> caches(count, prompt);
    std::vector<float> batchLogits(count * vocab);
    for (size_t c = 0; c < count; ++c)
        std::copy(logits.begin(), logits.end(), batchLogits.begin() + long(c * vocab));
    // The candidates still decoding; row j of batchLogits belongs to live[j].
    std::vector<size_t> live(count);
    for (size_t c = 0; c < count; ++c)
        live[c] = c;
    std::vector<size_t> next;
    std::vector<Token> tokens;
    std::vector<SelfCache *> liveCaches;
    for (;;) {
        next.clear();
        tokens.clear();
        for (size_t j = 0; j < live.size(); ++j) {
            const size_t c = live[j];
            WindowResult &r = results[c];
            r.temperature = temperature;
            const std::span<float> row(batchLogits.data() + j * vocab, vocab);
            double logprob = 0;
            const bool first = logprobs[c].empty();
            const Token token = draw(r, row, temperature, sampled, generators[c], logprob);
            if (token == kNotANumber) {
                r.nonFinite = true;
                r.tokens.clear();
                return {r};
            }
            if (first)
                r.openingTimestamp = likeliestTimestamp(row, s.timestampBegin);
            logprobs[c].push_back(logprob);
            std::optional<Ending> ending;
            if (token == s.eot) {
                ending = Ending::endOfText;
            } else {
                r.tokens.push_back(token);
                if (token > s.timestampBegin)
                    kept[c] = r.tokens.size();
                const bool pastTheEnd = token > s.timestampBegin
                    && (token - s.timestampBegin) * kFramesPerTimestamp + kEndMarginFrames >= framesLeft;
                if (pastTheEnd || (rules_.maxTokens > 0 && int(r.tokens.size()) >= rules_.maxTokens))
                    ending = Ending::limit;
                else if (int(r.tokens.size()) >= sampleLimit)
                    ending = Ending::cap;
            }
            if (ending) {
                conclude(r, logprobs[c], kept[c], *ending, framesLeft);
                caches[c] = SelfCache();
            } else {
                next.push_back(c);
                tokens.push_back(token);
            }
        }
        live.swap(next);
        if (live.empty())
            return results;
        if (stop_()) {
            WindowResult r = results[live.front()];
            r.stopped = true;
            return {r};
        }
        liveCaches.clear();
        for (size_t c : live)
            liveCaches.push_back(&caches[c]);
        decoder_.decodeBatch(cross, liveCaches, tokens.data(), batchLogits.data(), pool_);
        steps += int64_t(live.size());
    }
}

// whisper.cpp's score: the kept tokens' log-probability over their number,
// or with a positive length penalty over ((5 + length) / 6) to its power.
double WindowSearch::score(const WindowResult &r) const
{
    const double length = double(r.length);
    if (params_.length_penalty <= 0)
        return r.sumLogprob / length;
    return r.sumLogprob / std::pow((5.0 + length) / 6.0, double(params_.length_penalty));
}

// A failed or repetitive candidate is chosen only when every candidate
// failed, and then the first one stands, as in whisper.cpp.
bool WindowSearch::better(const WindowResult &a, const WindowResult &b) const
{
    const bool aFailed = a.repetitive || a.failed, bFailed = b.repetitive || b.failed;
    if (aFailed || bFailed)
        return !aFailed && bFailed;
    return score(a) > score(b);
}

// A failed choice is retried whatever the no-speech probability says; a low
// average log-probability only where the window does not look silent.
bool WindowSearch::needsFallback(const WindowResult &r) const
{
    if (r.repetitive || r.failed)
        return true;
    return r.avgLogprob < params_.logprob_thold && r.noSpeechProb < params_.no_speech_thold;
}

// The prompt decoded from `tokens` on, where `sot` is the start of transcript.
WindowSearch::Prompted WindowSearch::decodePrompt(const CrossCache &cross, std::span<const Token> tokens, size_t sot,
                                                  int64_t &steps)
{
    Prompted p{decoder_.emptyCache(), std::vector<float>(size_t(model_.hp.n_vocab)), 0};
    // The no-speech probability is read where the decoder has just seen the
    // start-of-transcript token, before language and task.
    decoder_.decode(cross, p.cache, tokens.data(), int(sot + 1), p.logits.data(), pool_);
    p.noSpeech = std::exp(double(logSoftmax(p.logits)[size_t(model_.vocab.special.noSpeech)]));
    if (tokens.size() > sot + 1)
        decoder_.decode(cross, p.cache, tokens.data() + sot + 1, int(tokens.size() - sot - 1), p.logits.data(), pool_);
    steps += int64_t(tokens.size());
    return p;
}

WindowResult WindowSearch::run(const CrossCache &cross, const std::vector<Token> &prompt, int sotIndex,
                               int framesLeft, int64_t &steps)
{
    const std::span<const Token> all(prompt);
    const Prompted withEarlier = decodePrompt(cross, all, size_t(sotIndex), steps);
    std::optional<Prompted> withoutEarlier;
    WindowResult accepted;
    for (float t : fallbackTemperatures(params_.temperature, params_.temperature_inc)) {
        // As in whisper.cpp, hot tries see no earlier text: it may be what
        // led the cooler ones astray.
        const bool earlier = sotIndex > 0 && t < kHottestWithEarlierText;
        if (sotIndex > 0 && !earlier && !withoutEarlier)
            withoutEarlier = decodePrompt(cross, all.subspan(size_t(sotIndex)), 0, steps);
        const Prompted &from = earlier || sotIndex == 0 ? withEarlier : *withoutEarlier;
        const int count = t > 0 ? std::max(1, params_.greedy.best_of) : 1;
        std::vector<std::mt19937> generators;
        for (int c = 0; c < count; ++c)
            generators.emplace_back(rng_());
        std::vector<WindowResult> results =
            candidates(cross, from.cache, from.logits, t, framesLeft, std::move(generators), steps);
        for (WindowResult &r : results)
            if (r.nonFinite || r.stopped)
                return std::move(r);
        for (size_t c = 0; c < results.size(); ++c)
            if (c == 0 || better(results[c], accepted))
                accepted = std::move(results[c]);
        accepted.noSpeechProb = from.noSpeech;
        accepted.promptedWithEarlierText = earlier;
        if (!needsFallback(accepted))
            break;
    }
    return accepted;
}

} // namespace qvw
