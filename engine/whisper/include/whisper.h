// Speech recognition with Whisper models stored in the ggml file layout.
//
// The names, fields and defaults follow the whisper.cpp C API, so a program
// written against this header links an installed whisper.cpp unchanged. Only
// the part of that API the application needs is offered. Nothing here throws:
// failures are a null context or a non-zero result.
#ifndef QUILLVANE_WHISPER_H
#define QUILLVANE_WHISPER_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WHISPER_SAMPLE_RATE 16000

// Extensions of this library over the whisper.cpp API, for a program that also
// builds against whisper.cpp to test for: whisper_full_params'
// detect_language_ids and detect_language_n_ids.
#define QUILLVANE_WHISPER_DETECT_LANGUAGE_IDS 1

typedef int32_t whisper_token;

// Asked between steps of a long computation; returning true stops it.
typedef bool (*ggml_abort_callback)(void *data);

// A loaded model plus the state of its most recent run. Opaque.
struct whisper_context;

struct whisper_context_params {
    bool use_gpu; // accepted for compatibility; recognition always runs on the CPU
};

enum whisper_sampling_strategy {
    WHISPER_SAMPLING_GREEDY, // most likely token; best of `greedy.best_of` candidates when sampling
};

struct whisper_full_params {
    enum whisper_sampling_strategy strategy; // decoding strategy of every window

    int n_threads;      // worker threads; values below 1 mean 1, above 64 mean 64
    int n_max_text_ctx; // most tokens of earlier text fed back as prompt, at most half the text context
    int offset_ms;      // start of the recognised audio, milliseconds from the first sample
    int duration_ms;    // length of the recognised audio in milliseconds; 0 = to the end

    bool translate;        // task "translate" (to English) instead of "transcribe"
    bool no_context;       // feed no text of earlier calls back as prompt (within a call, each window's
                           // text is the next window's prompt either way)
    bool no_timestamps;    // decode without timestamp tokens; one segment per window
    bool single_segment;   // put all text of the call into one segment
    bool print_special;    // print each window's tokens, timestamps and special ones included (stdout)
    bool print_progress;   // print progress percentages (stderr)
    bool print_realtime;   // print segments as they are decoded (stdout)
    bool print_timestamps; // print times with printed segments

    bool token_timestamps; // per-token times; must stay false, not supported
    int max_len;           // characters per segment; must stay 0, not supported
    bool split_on_word;    // word-wise splitting for max_len; must stay false
    int max_tokens;        // most tokens decoded per 30 s window; 0 = no limit

    int audio_ctx;    // encoder positions to use; 0 = the full window, fewer is not supported
    bool tdrz_enable; // speaker-turn detection; must stay false, not supported

    const char *suppress_regex; // must stay null, not supported

    const char *initial_prompt;         // text placed before the first window; null = none
    const whisper_token *prompt_tokens; // tokens placed before the first window; null = none
    int prompt_n_tokens;                // number of prompt_tokens

    const char *language; // language code such as "en"; null or "auto" = detect per call
    bool detect_language; // detect the language and stop without transcribing
    // Extension: the language ids (whisper_lang_id) detection chooses among when `language` is
    // null or "auto", taking the likeliest of them. Ids the model does not know are left out;
    // null, a count of 0, or no id left = every language of the model.
    const int *detect_language_ids;
    int detect_language_n_ids; // number of detect_language_ids

    bool suppress_blank; // forbid a blank or end-of-text token as the first text token
    bool suppress_nst;   // forbid non-speech tokens (bracketed annotations, music signs)

    float temperature;     // first decoding temperature; 0 = greedy; must be finite and not negative
    float max_initial_ts;  // latest first timestamp of a window, seconds; 0 = unlimited
    float length_penalty;  // candidate ranking length penalty; negative = divide by length

    float temperature_inc; // fallback step when a window fails the thresholds, up to 1.0 and at most 31 steps;
                           // 0 = no fallback; must be finite and not negative
    float entropy_thold;   // nats; a window whose last 32 tokens have a lower token entropy repeats itself
    float logprob_thold;   // a window whose mean token log-probability is below this fails
    float no_speech_thold; // no-speech probability above which a window with unlikely text is silence

    struct {
        int best_of; // candidates sampled at a non-zero temperature, at most 8
    } greedy;

    bool vad; // voice-activity detection; must stay false, not supported

    // Called from the calling thread between blocks of the mel front end, between the larger
    // products of each encoder layer and between decoded tokens; returning true stops the call,
    // which then returns a negative code and keeps the segments of the windows finished before.
    // Null = never stop.
    ggml_abort_callback abort_callback;
    void *abort_callback_user_data; // passed to abort_callback
};

// Returns the context parameters with their defaults (use_gpu true).
struct whisper_context_params whisper_context_default_params(void);

// Loads a model file. Returns null, after a message on stderr, when the file is
// missing, unreadable, truncated or not a valid model.
struct whisper_context *whisper_init_from_file_with_params(const char *path_model,
                                                           struct whisper_context_params params);

// Releases a context and everything it holds. Null is ignored.
void whisper_free(struct whisper_context *ctx);

// Returns the recognition parameters with their defaults for a strategy.
struct whisper_full_params whisper_full_default_params(enum whisper_sampling_strategy strategy);

// Recognises 16 kHz mono samples. Returns 0 on success and a negative code on
// failure; the segments of the previous call are replaced either way.
int whisper_full(struct whisper_context *ctx, struct whisper_full_params params,
                 const float *samples, int n_samples);

// Segments of the last whisper_full call. Times are in centiseconds from the
// first sample; text is UTF-8 and stays valid until the next call or free.
int whisper_full_n_segments(struct whisper_context *ctx);
const char *whisper_full_get_segment_text(struct whisper_context *ctx, int i_segment);
int64_t whisper_full_get_segment_t0(struct whisper_context *ctx, int i_segment);
int64_t whisper_full_get_segment_t1(struct whisper_context *ctx, int i_segment);

// Language id detected or set in the last whisper_full call, -1 when none.
int whisper_full_lang_id(struct whisper_context *ctx);

// Language code of a language id, or null for an unknown id.
const char *whisper_lang_str(int id);

// The highest language id: ids run from 0 to this. A model may know fewer languages.
int whisper_lang_max_id(void);

// Language id of a code such as "de", or -1 for an unknown code.
int whisper_lang_id(const char *lang);

// 1 when the model knows languages other than English, 0 for an English-only model.
int whisper_is_multilingual(struct whisper_context *ctx);

// Tokens of text the model attends to (448 in the published models); a prompt gets at
// most half of them, the previous-text marker included.
int whisper_n_text_ctx(struct whisper_context *ctx);

// The model's text tokens of UTF-8 text, as a prompt would be split. Returns their
// number; when more than n_max_tokens are needed, minus the number needed, and nothing
// is written.
int whisper_tokenize(struct whisper_context *ctx, const char *text, whisper_token *tokens, int n_max_tokens);

// Takes 16 kHz mono samples for whisper_lang_auto_detect, replacing those taken before;
// their spectrogram is computed there. n_threads is not used here. Returns 0, or a
// negative code for a null context or a negative count.
int whisper_pcm_to_mel(struct whisper_context *ctx, const float *samples, int n_samples, int n_threads);

// The spoken language of the samples given to whisper_pcm_to_mel, from the 30 s window
// that starts offset_ms milliseconds into them, on n_threads threads. Returns the
// likeliest language id, or a negative code when there is nothing at that offset or the
// call fails. lang_probs, when not null, receives whisper_lang_max_id() + 1
// probabilities by language id, summing to 1 over the model's languages (0 for ids the
// model does not know).
int whisper_lang_auto_detect(struct whisper_context *ctx, int offset_ms, int n_threads, float *lang_probs);

// Prints the load, mel, encode and decode times of the context on stderr.
void whisper_print_timings(struct whisper_context *ctx);

#ifdef __cplusplus
}
#endif

#endif
