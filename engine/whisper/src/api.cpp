// The C entry points: argument checks and ownership only; the work is done by
// the stages behind them.
#include "whisper.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <exception>
#include <new>

#include "context.h"
#include "log.h"
#include "tokenizer.h"
#include "transcribe.h"
#include "vocabulary.h"

namespace {

bool validSegment(whisper_context *ctx, int i)
{
    return ctx && i >= 0 && size_t(i) < ctx->segments.size();
}

} // namespace

extern "C" {

whisper_context_params whisper_context_default_params(void)
{
    whisper_context_params params{};
    params.use_gpu = true;
    return params;
}

whisper_full_params whisper_full_default_params(whisper_sampling_strategy strategy)
{
    whisper_full_params p{};
    p.strategy = strategy;
    p.n_threads = 4;
    p.n_max_text_ctx = 16384;
    p.print_progress = true;
    p.print_timestamps = true;
    p.language = "en";
    p.suppress_blank = true;
    p.max_initial_ts = 1.0f;
    p.length_penalty = -1.0f;
    p.temperature_inc = 0.2f;
    p.entropy_thold = 2.4f;
    p.logprob_thold = -1.0f;
    p.no_speech_thold = 0.6f;
    p.greedy.best_of = 5;
    return p;
}

whisper_context *whisper_init_from_file_with_params(const char *path_model, whisper_context_params)
{
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<whisper_context> ctx(new (std::nothrow) whisper_context);
    if (!ctx)
        return nullptr;
    try {
        if (!qvw::loadModel(path_model, ctx->model))
            return nullptr;
    } catch (const std::exception &e) {
        qvw::logError("cannot load '%s': %s", path_model, e.what());
        return nullptr;
    }
    ctx->timings.loadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return ctx.release();
}

void whisper_free(whisper_context *ctx)
{
    delete ctx;
}

int whisper_full(whisper_context *ctx, whisper_full_params params, const float *samples, int n_samples)
{
    if (!ctx || n_samples < 0 || (n_samples > 0 && !samples))
        return -1;
    try {
        return qvw::transcribe(*ctx, params, samples, n_samples);
    } catch (const std::exception &e) {
        // Out of memory or no threads to be had; the context stays usable.
        qvw::logError("recognition failed: %s", e.what());
        ctx->segments.clear();
        return -2;
    }
}

int whisper_full_n_segments(whisper_context *ctx)
{
    return ctx ? int(ctx->segments.size()) : 0;
}

const char *whisper_full_get_segment_text(whisper_context *ctx, int i_segment)
{
    return validSegment(ctx, i_segment) ? ctx->segments[size_t(i_segment)].text.c_str() : nullptr;
}

int64_t whisper_full_get_segment_t0(whisper_context *ctx, int i_segment)
{
    return validSegment(ctx, i_segment) ? ctx->segments[size_t(i_segment)].t0 : -1;
}

int64_t whisper_full_get_segment_t1(whisper_context *ctx, int i_segment)
{
    return validSegment(ctx, i_segment) ? ctx->segments[size_t(i_segment)].t1 : -1;
}

int whisper_full_lang_id(whisper_context *ctx)
{
    return ctx ? ctx->languageId : -1;
}

const char *whisper_lang_str(int id)
{
    return qvw::languageCode(id);
}

int whisper_lang_max_id(void)
{
    return qvw::knownLanguageCount() - 1;
}

int whisper_lang_id(const char *lang)
{
    return lang ? qvw::languageIndex(lang) : -1;
}

int whisper_is_multilingual(whisper_context *ctx)
{
    return ctx && ctx->model.vocab.multilingual ? 1 : 0;
}

int whisper_n_text_ctx(whisper_context *ctx)
{
    return ctx ? ctx->model.hp.n_text_ctx : 0;
}

int whisper_tokenize(whisper_context *ctx, const char *text, whisper_token *tokens, int n_max_tokens)
{
    if (!ctx || !text || n_max_tokens < 0 || (n_max_tokens > 0 && !tokens))
        return -1;
    std::vector<qvw::Token> found;
    try {
        qvw::appendTokens(ctx->model.vocab, text, found);
    } catch (const std::exception &e) {
        qvw::logError("cannot tokenize: %s", e.what());
        return -1;
    }
    if (found.size() > size_t(n_max_tokens))
        return -int(found.size());
    std::copy(found.begin(), found.end(), tokens);
    return int(found.size());
}

int whisper_pcm_to_mel(whisper_context *ctx, const float *samples, int n_samples, int)
{
    if (!ctx || n_samples < 0 || (n_samples > 0 && !samples))
        return -1;
    try {
        ctx->pcm.assign(samples, samples + n_samples);
    } catch (const std::exception &e) {
        qvw::logError("cannot keep the samples: %s", e.what());
        return -2;
    }
    return 0;
}

int whisper_lang_auto_detect(whisper_context *ctx, int offset_ms, int n_threads, float *lang_probs)
{
    if (!ctx || offset_ms < 0)
        return -1;
    try {
        return qvw::detectLanguage(*ctx, offset_ms, n_threads, lang_probs);
    } catch (const std::exception &e) {
        qvw::logError("language detection failed: %s", e.what());
        return -2;
    }
}

void whisper_print_timings(whisper_context *ctx)
{
    if (!ctx)
        return;
    const qvw::Timings &t = ctx->timings;
    std::fprintf(stderr, "whisper: load %.1f ms, mel %.1f ms, encode %.1f ms (%lld windows), "
                         "decode %.1f ms (%lld tokens, %.2f ms per token)\n",
                 t.loadMs, t.melMs, t.encodeMs, static_cast<long long>(t.encodedWindows), t.decodeMs,
                 static_cast<long long>(t.decodedTokens), t.decodedTokens ? t.decodeMs / double(t.decodedTokens) : 0.0);
}

}
