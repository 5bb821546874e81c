#include "whisper.h"

#include <cstdio>

struct whisper_context {};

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
    std::fprintf(stderr, "whisper: cannot load %s: model loading is not built yet\n",
                 path_model ? path_model : "(null)");
    return nullptr;
}

void whisper_free(whisper_context *ctx)
{
    delete ctx;
}

int whisper_full(whisper_context *ctx, whisper_full_params, const float *, int)
{
    return ctx ? -1 : -1;
}

int whisper_full_n_segments(whisper_context *) { return 0; }
const char *whisper_full_get_segment_text(whisper_context *, int) { return nullptr; }
int64_t whisper_full_get_segment_t0(whisper_context *, int) { return 0; }
int64_t whisper_full_get_segment_t1(whisper_context *, int) { return 0; }
int whisper_full_lang_id(whisper_context *) { return -1; }
const char *whisper_lang_str(int) { return nullptr; }
void whisper_print_timings(whisper_context *) {}

}
