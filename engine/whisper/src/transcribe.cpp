// The loop over 30 s windows: mel, language, then per window the encoder, the
// search and the cutting of its tokens into timed segments.
#include "transcribe.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "decoder.h"
#include "encoder.h"
#include "log.h"
#include "mel.h"
#include "search.h"
#include "segments.h"
#include "tokenizer.h"

namespace qvw {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxThreads = 64;
constexpr int kStopped = -6; // the abort callback asked to stop
// A remainder shorter than this (10 ms frames) is not decoded, as in whisper.cpp.
constexpr int kShortestWindowFrames = 10;
// A last window this short (or shorter) is decoded without earlier text.
constexpr int kShortLastWindowFrames = 500;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool supported(const whisper_full_params &p)
{
    const char *unsupported = p.token_timestamps ? "token_timestamps"
        : p.max_len > 0                          ? "max_len"
        : p.split_on_word                        ? "split_on_word"
        : p.tdrz_enable                          ? "tdrz_enable"
        : p.suppress_regex                       ? "suppress_regex"
        : p.vad                                  ? "vad"
        : p.audio_ctx > 0 && p.audio_ctx < kAudioPositions ? "audio_ctx"
        : p.greedy.best_of > kMaxCandidates                 ? "greedy.best_of above 8"
                                                           : nullptr;
    if (unsupported)
        logError("the option %s is not supported", unsupported);
    return !unsupported;
}

// A temperature that is not a number, or a negative one, has no meaning,
// and a step that is not a number would never reach the last temperature.
bool validTemperatures(const whisper_full_params &p)
{
    const bool valid = std::isfinite(p.temperature) && p.temperature >= 0 && std::isfinite(p.temperature_inc)
        && p.temperature_inc >= 0;
    if (!valid)
        logError("temperature %g and temperature_inc %g must be finite and not negative", double(p.temperature),
                 double(p.temperature_inc));
    return valid;
}

// The likeliest of the languages the caller allows, of all when it allows
// none the model knows.
int likeliestLanguage(const std::vector<float> &probs, const whisper_full_params &p)
{
    int best = -1;
    for (int i = 0; p.detect_language_ids && i < p.detect_language_n_ids; ++i) {
        const int id = p.detect_language_ids[i];
        if (id >= 0 && id < int(probs.size()) && (best < 0 || probs[size_t(id)] > probs[size_t(best)]))
            best = id;
    }
    return best >= 0 ? best : int(std::max_element(probs.begin(), probs.end()) - probs.begin());
}

void trimPast(std::vector<Token> &past, size_t keep)
{
    if (past.size() > keep)
        past.erase(past.begin(), past.end() - long(keep));
}

class Transcription {
public:
    Transcription(whisper_context &ctx, const whisper_full_params &params)
        : ctx_(ctx)
        , model_(ctx.model)
        , params_(params)
        , stop_(params.abort_callback, params.abort_callback_user_data)
        , pool_(std::clamp(params.n_threads, 1, kMaxThreads))
        , decoder_(model_)
        , rules_(makeRules(model_.vocab, params))
        , search_(model_, decoder_, pool_, rules_, params, stop_)
        , cross_(ctx.cross)
    {
    }

    int run(const float *samples, int n_samples);
    // Set when the language was detected, by language id.
    const std::vector<float> &languageProbabilities() const { return languageProbs_; }

private:
    bool chooseLanguage(int seek);
    bool detectLanguage(int seek);
    bool encodeWindow(int seek);
    std::vector<Token> prompt(int &sotIndex) const;
    void addSegments(const WindowResult &result, int seek, int windowFrames, int &consumed);
    void report(const Segment &segment) const;
    void printTokens(const std::vector<Token> &tokens) const;

    whisper_context &ctx_;
    const Model &model_;
    const whisper_full_params &params_;
    StopCheck stop_;
    ThreadPool pool_;
    Decoder decoder_;
    SearchRules rules_;
    WindowSearch search_;
    Mel mel_;
    CrossCache &cross_;
    int encodedSeek_ = -1; // window whose keys and values are in cross_
    int language_ = 0;
    std::vector<float> languageProbs_;
};

bool Transcription::encodeWindow(int seek)
{
    const Clock::time_point start = Clock::now();
    encodedSeek_ = -1;
    if (!ctx_.encoder)
        ctx_.encoder.emplace(model_);
    const std::vector<float> *encoded = ctx_.encoder->encode(mel_, seek, pool_, stop_);
    if (!encoded || !decoder_.computeCross(*encoded, cross_, pool_, stop_))
        return false;
    encodedSeek_ = seek;
    ctx_.timings.encodeMs += millisecondsSince(start);
    ++ctx_.timings.encodedWindows;
    return true;
}

// English-only models know one language; otherwise the named one, or the
// likeliest language token after start-of-transcript in the first window,
// among those the caller allows.
bool Transcription::chooseLanguage(int seek)
{
    const char *code = params_.language;
    if (!model_.vocab.multilingual) {
        language_ = 0;
    } else if (code && *code && std::strcmp(code, "auto") != 0) {
        language_ = languageIndex(code);
        if (language_ < 0 || language_ >= model_.vocab.special.languageCount) {
            logError("unknown language '%s'", code);
            return false;
        }
    } else {
        if (!detectLanguage(seek))
            return true;
        language_ = likeliestLanguage(languageProbs_, params_);
    }
    ctx_.languageId = language_;
    return true;
}

// The probabilities of the language tokens after start-of-transcript.
bool Transcription::detectLanguage(int seek)
{
    const SpecialTokens &s = model_.vocab.special;
    if (!encodeWindow(seek))
        return false;
    SelfCache cache = decoder_.emptyCache();
    std::vector<float> logits(size_t(model_.hp.n_vocab));
    const Clock::time_point start = Clock::now();
    decoder_.decode(cross_, cache, &s.sot, 1, logits.data(), pool_);
    ctx_.timings.decodeMs += millisecondsSince(start);
    ++ctx_.timings.decodedTokens;
    const auto first = logits.begin() + s.sot + 1;
    languageProbs_ = logSoftmax(std::vector<float>(first, first + s.languageCount));
    for (float &p : languageProbs_)
        p = std::exp(p);
    return true;
}

// [previous, earlier text…] sot [language task] [no-timestamps]
std::vector<Token> Transcription::prompt(int &sotIndex) const
{
    const SpecialTokens &s = model_.vocab.special;
    std::vector<Token> tokens;
    const size_t room = size_t(std::clamp(params_.n_max_text_ctx, 0, model_.hp.n_text_ctx / 2));
    if (!ctx_.pastTokens.empty() && room > 0) {
        tokens.push_back(s.previous);
        const size_t n = std::min(room, ctx_.pastTokens.size());
        tokens.insert(tokens.end(), ctx_.pastTokens.end() - long(n), ctx_.pastTokens.end());
    }
    sotIndex = int(tokens.size());
    tokens.push_back(s.sot);
    if (model_.vocab.multilingual) {
        tokens.push_back(s.sot + 1 + language_);
        tokens.push_back(params_.translate ? s.translate : s.transcribe);
    }
    if (params_.no_timestamps)
        tokens.push_back(s.noTimestamps);
    return tokens;
}

// The window's tokens as the model produced them, special ones by name.
void Transcription::printTokens(const std::vector<Token> &tokens) const
{
    const SpecialTokens &s = model_.vocab.special;
    for (Token t : tokens) {
        if (model_.vocab.isTimestamp(t))
            std::printf("<|%.2f|>", double(t - s.timestampBegin) * 0.02);
        else if (model_.vocab.isText(t))
            std::printf("%s", model_.vocab.text[size_t(t)].c_str());
        else
            std::printf("<|special %d|>", t);
    }
    std::printf("\n");
    std::fflush(stdout);
}

void Transcription::report(const Segment &segment) const
{
    if (!params_.print_realtime)
        return;
    if (params_.print_timestamps)
        std::printf("[%lld.%02lld --> %lld.%02lld] %s\n", static_cast<long long>(segment.t0 / 100),
                    static_cast<long long>(segment.t0 % 100), static_cast<long long>(segment.t1 / 100),
                    static_cast<long long>(segment.t1 % 100), segment.text.c_str());
    else
        std::printf("%s", segment.text.c_str());
    std::fflush(stdout);
}

void Transcription::addSegments(const WindowResult &result, int seek, int windowFrames, int &consumed)
{
    std::vector<Segment> segments;
    consumed = cutSegments(model_.vocab, result.tokens, result.openingTimestamp, seek, windowFrames, segments);
    for (Segment &segment : segments) {
        report(segment);
        if (params_.single_segment && !ctx_.segments.empty()) {
            ctx_.segments.back().text += segment.text;
            ctx_.segments.back().t1 = segment.t1;
        } else {
            ctx_.segments.push_back(std::move(segment));
        }
    }
}

int Transcription::run(const float *samples, int n_samples)
{
    const Clock::time_point melStart = Clock::now();
    mel_ = computeMel(samples, n_samples, model_.melFilters, model_.hp.n_mels, pool_, stop_);
    ctx_.timings.melMs += millisecondsSince(melStart);
    if (stop_.stopped())
        return kStopped;

    const int64_t offset = std::max(0, params_.offset_ms) / 10;
    const int64_t limit = params_.duration_ms > 0 ? offset + params_.duration_ms / 10 : mel_.frames;
    const int start = int(std::min<int64_t>(offset, mel_.frames));
    const int end = int(std::min<int64_t>(limit, mel_.frames));
    if (start >= end)
        return 0;
    if (!chooseLanguage(start))
        return -4;
    if (stop_.stopped())
        return kStopped;
    if (params_.detect_language)
        return 0;

    for (int seek = start; end - seek >= kShortestWindowFrames;) {
        const int windowFrames = std::min(kMelFramesPerWindow, end - seek);
        if (encodedSeek_ != seek && !encodeWindow(seek))
            return kStopped;
        // A short last window decodes without earlier text, which tends to
        // make it repeat or invent, as whisper.cpp judges.
        if (seek > start && end - seek <= kShortLastWindowFrames)
            ctx_.pastTokens.clear();
        int sotIndex = 0;
        const std::vector<Token> tokens = prompt(sotIndex);
        const Clock::time_point decodeStart = Clock::now();
        const WindowResult result = search_.run(cross_, tokens, sotIndex, end - seek, ctx_.timings.decodedTokens);
        ctx_.timings.decodeMs += millisecondsSince(decodeStart);
        if (result.stopped)
            return kStopped;

        if (result.nonFinite)
            logError("the model's output at %.2f s is not a number; the window is skipped", seek / 100.0);
        if (params_.print_special)
            printTokens(result.tokens);
        const bool silent = result.noSpeechProb > params_.no_speech_thold && result.avgLogprob < params_.logprob_thold;
        int consumed = windowFrames;
        if (!silent)
            addSegments(result, seek, windowFrames, consumed);
        // Each window's text is the next one's prompt within a call, whatever
        // no_context says (it only drops what came before the call), after
        // the earlier text its accepted try was prompted with, if any.
        const size_t earlier = result.promptedWithEarlierText ? size_t(sotIndex - 1) : 0;
        ctx_.pastTokens.erase(ctx_.pastTokens.begin(), ctx_.pastTokens.end() - long(earlier));
        if (!silent)
            for (Token t : result.tokens)
                if (model_.vocab.isText(t) || model_.vocab.isTimestamp(t))
                    ctx_.pastTokens.push_back(t);
        trimPast(ctx_.pastTokens, size_t(model_.hp.n_text_ctx));
        seek += consumed;
        if (params_.print_progress)
            std::fprintf(stderr, "whisper: progress = %3d%%\n", int(100LL * (seek - start) / (end - start)));
    }
    return 0;
}

} // namespace

int transcribe(whisper_context &ctx, const whisper_full_params &params, const float *samples, int n_samples)
{
    ctx.segments.clear();
    ctx.languageId = -1;
    if (!supported(params))
        return -3;
    if (!validTemperatures(params))
        return -5;
    if (params.no_context)
        ctx.pastTokens.clear();
    if (params.initial_prompt)
        appendTokens(ctx.model.vocab, params.initial_prompt, ctx.pastTokens);
    for (int i = 0; params.prompt_tokens && i < params.prompt_n_tokens; ++i)
        if (params.prompt_tokens[i] >= 0 && params.prompt_tokens[i] < ctx.model.vocab.special.eot)
            ctx.pastTokens.push_back(params.prompt_tokens[i]);
    trimPast(ctx.pastTokens, size_t(ctx.model.hp.n_text_ctx));
    Transcription transcription(ctx, params);
    return transcription.run(samples, n_samples);
}

int detectLanguage(whisper_context &ctx, int offsetMs, int threads, float *probs)
{
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = threads;
    params.offset_ms = offsetMs;
    params.print_progress = false;
    params.language = nullptr;
    params.detect_language = true;
    ctx.segments.clear();
    ctx.languageId = -1;
    Transcription transcription(ctx, params);
    if (transcription.run(ctx.pcm.data(), int(ctx.pcm.size())) != 0 || ctx.languageId < 0)
        return -1;
    if (probs) {
        std::fill(probs, probs + knownLanguageCount(), 0.0f);
        const std::vector<float> &found = transcription.languageProbabilities();
        if (found.empty())
            probs[ctx.languageId] = 1.0f; // an English-only model
        std::copy(found.begin(), found.end(), probs);
    }
    return ctx.languageId;
}

} // namespace qvw
