#pragma once

#include <random>
#include <span>
#include <vector>

#include "decoder.h"
#include "model.h"
#include "stop.h"
#include "thread_pool.h"
#include "whisper.h"

namespace qvw {

// One decoded window: the tokens after the prompt that it keeps (end of text
// excluded) and the measures the fallback and the silence test look at.
struct WindowResult {
    std::vector<Token> tokens;
    // The likeliest timestamp of the first step, where a segment that opens
    // with text starts; -1 when the rules allowed none.
    Token openingTimestamp = -1;
    int length = 0; // tokens the scores count, the end of text among them when kept
    double sumLogprob = 0;
    double avgLogprob = 0;
    double noSpeechProb = 0;
    double temperature = 0;
    bool repetitive = false;
    // Ended as whisper.cpp counts a failure: at the token cap short of the
    // window's middle, or without a timestamp where the audio goes on past
    // the window. A failed result keeps every token it sampled.
    bool failed = false;
    bool promptedWithEarlierText = false; // the prompt held text from before this window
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
                std::span<float> logits);

// Decodes one window whose cross cache is ready: the prompt once (and once
// more without its earlier text for the hot tries), then temperature fallback
// over greedy and sampled candidates, as `params` says. Returns the accepted
// result.
class WindowSearch {
public:
    WindowSearch(const Model &model, Decoder &decoder, ThreadPool &pool, const SearchRules &rules,
                 const whisper_full_params &params, const StopCheck &stop);

    // `framesLeft` counts the 10 ms frames from the window's start to the end
    // of the audio; a timestamp at or past it ends the window's decoding.
    WindowResult run(const CrossCache &cross, const std::vector<Token> &prompt, int sotIndex, int framesLeft,
                     int64_t &steps);

    // Decodes one candidate per generator at `temperature` (0: greedy),
    // all of them together, from the decoded prompt in `prompt` and the
    // logits that followed it. Each candidate ends on its own: at the end of
    // text, at its token limit or at a timestamp past the audio's end
    // (`framesLeft` as in run). When the abort callback says stop, or the
    // logits are not numbers, the one result so marked is returned alone.
    std::vector<WindowResult> candidates(const CrossCache &cross, const SelfCache &prompt,
                                         const std::vector<float> &logits, float temperature, int framesLeft,
                                         std::vector<std::mt19937> generators, int64_t &steps);

private:
    enum class Ending { endOfText, limit, cap };
    struct Prompted {
        SelfCache cache;
        std::vector<float> logits;
        double noSpeech;
    };
    Prompted decodePrompt(const CrossCache &cross, std::span<const Token> tokens, size_t sot, int64_t &steps);
    Token draw(const WindowResult &r, std::span<float> row, float temperature, bool sampled, std::mt19937 &rng,
               double &logprob) const;
    void conclude(WindowResult &r, const std::vector<double> &logprobs, size_t kept, Ending ending,
                  int framesLeft) const;
    double score(const WindowResult &r) const;
    bool better(const WindowResult &a, const WindowResult &b) const;
    bool needsFallback(const WindowResult &r) const;

    const Model &model_;
    Decoder &decoder_;
    ThreadPool &pool_;
    const SearchRules &rules_;
    const whisper_full_params &params_;
    const StopCheck &stop_;
    std::mt19937 rng_{12345}; // seeds each candidate's own generator
};

// Tries at this temperature and above are prompted without earlier text.
constexpr float kHottestWithEarlierText = 0.5f;

// The most temperatures one window is decoded at, first try included.
constexpr int kMaxTemperatures = 32;

// Sampled candidates are decoded side by side, each holding its own cache and
// row of logits, so their number bounds a call's memory.
constexpr int kMaxCandidates = 8;

// The temperatures of a window's tries: `first`, then rising by `step` while
// at most 1, no more than kMaxTemperatures of them. Both must be finite and
// not negative.
std::vector<float> fallbackTemperatures(float first, float step);

// Log-probabilities of logits, in a new vector.
std::vector<float> logSoftmax(const std::vector<float> &logits);

} // namespace qvw
