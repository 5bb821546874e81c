#pragma once

#include "context.h"
#include "whisper.h"

namespace qvw {

// Recognises the samples into ctx.segments; 0 on success, a negative code
// when the parameters ask for something this library cannot do.
int transcribe(whisper_context &ctx, const whisper_full_params &params, const float *samples, int n_samples);

} // namespace qvw
