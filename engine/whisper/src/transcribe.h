#pragma once

#include "context.h"
#include "whisper.h"

namespace qvw {

// Recognises the samples into ctx.segments; 0 on success, a negative code
// when the parameters ask for something this library cannot do.
int transcribe(whisper_context &ctx, const whisper_full_params &params, const float *samples, int n_samples);

// The language of the window at offsetMs into ctx.pcm: the likeliest language
// id, its probabilities by id in `probs` (null: not wanted; otherwise room for
// every known language), or a negative code when there is no audio there.
int detectLanguage(whisper_context &ctx, int offsetMs, int threads, float *probs);

} // namespace qvw
