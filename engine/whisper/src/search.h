#pragma once

#include <random>
#include <vector>

#include "decoder.h"
#include "model.h"
#include "stop.h"
#include "thread_pool.h"
#include "whisper.h"

namespace qvw {

// One decoded window: the tokens after the prompt (end of text excluded) and
// the measures the fallback and the silence test look at.
struct WindowResult {
    std::vector<Token> tokens;
    double sumLogprob = 0;
    double avgLogprob = 0;
    double noSpeechProb = 0;
    double temperature = 0;
    bool repetitive = false;
    bool nonFinite = false; // the model gave logits that are not numbers; nothing was decoded
    bool stopped = false;   // the caller's abort callback stopped the window
};

// Rules that shape the logits of every step, fixed for one call.
struct SearchRules {
    bool timestamps = true;
    bool suppressBlank = true;
    int maxInitialTimestamp = 50; // in timestamp steps; negative = unlimited
    int maxTokens = 0;            // sampled tokens per window; 0 = no limit beyond the context
    std::vector<Token> suppressed; // never sampled (special and, when asked, non-speech tokens)
    std::vector<Token> blank;      // the token that is a single space
};

SearchRules makeRules(const Vocabulary &vocab, const whisper_full_params &params);

// Sets to -inf the logits of every token the rules forbid after `sampled`
// (the tokens sampled so far in this window, prompt excluded).
void applyRules(const SearchRules &rules, const SpecialTokens &special, const std::vector<Token> &sampled,
                std::vector<float> &logits);

// Decodes one window whose cross cache is ready: the prompt once, then
// temperature fallback over greedy and sampled candidates, as `params` says.
// Returns the accepted result.
class WindowSearch {
public:
    WindowSearch(const Model &model, Decoder &decoder, ThreadPool &pool, const SearchRules &rules,
                 const whisper_full_params &params, const StopCheck &stop);

    // `framesLeft` counts the 10 ms frames from the window's start to the end
    // of the audio; a timestamp at or past it ends the window's decoding.
    WindowResult run(const CrossCache &cross, const std::vector<Token> &prompt, int sotIndex, int framesLeft,
                     int64_t &steps);

private:
    WindowResult candidate(const CrossCache &cross, SelfCache cache, std::vector<float> logits, float temperature,
                           int64_t &steps);
    Token pick(const std::vector<float> &logits, float temperature, double &logprob);
    double score(const WindowResult &r) const;
    bool needsFallback(const WindowResult &r) const;

    const Model &model_;
    Decoder &decoder_;
    ThreadPool &pool_;
    const SearchRules &rules_;
    const whisper_full_params &params_;
    const StopCheck &stop_;
    std::mt19937 rng_{12345};
    int sampleLimit_ = 0;
    int framesLeft_ = 0;
};

// The most temperatures one window is decoded at, first try included.
constexpr int kMaxTemperatures = 32;

// The temperatures of a window's tries: `first`, then rising by `step` while
// at most 1, no more than kMaxTemperatures of them. Both must be finite and
// not negative.
std::vector<float> fallbackTemperatures(float first, float step);

// Log-probabilities of logits, in a new vector.
std::vector<float> logSoftmax(const std::vector<float> &logits);

} // namespace qvw
