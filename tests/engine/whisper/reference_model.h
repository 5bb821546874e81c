#pragma once

#include <vector>

#include "model.h"

namespace qvwtest {

// The model written as plainly as possible: direct DFT, loops for every
// product, double accumulators, no caches. Slow, and the yardstick for the
// optimised stages.

// Log-mel of the audio followed by 30 s of silence, n_mels × (frames + 3000).
std::vector<float> referenceMel(const std::vector<float> &samples, const qvw::Model &model);

// Encoder output (1500 × width) for frames [offset, offset + 3000) of `mel`.
std::vector<float> referenceEncode(const qvw::Model &model, const std::vector<float> &mel, int columns, int offset);

// Logits after the last of `tokens`, all fed from position 0.
std::vector<float> referenceLogits(const qvw::Model &model, const std::vector<float> &encoded,
                                   const std::vector<qvw::Token> &tokens);

} // namespace qvwtest
