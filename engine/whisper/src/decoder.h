#pragma once

#include <vector>

#include "model.h"
#include "thread_pool.h"
#include "vocabulary.h"

namespace qvw {

// Keys and values of the encoder output for every decoder layer, computed
// once per window. Every decoded token reads all of them, so they are kept in
// F16, and head by head (heads × n_audio_ctx × head width) so that each head
// reads one contiguous block.
struct CrossCache {
    std::vector<BigVector<uint16_t>> keys, values;
};

// Keys and values of the tokens decoded so far in one candidate sequence, in
// F16 as whisper.cpp keeps them, which halves what each candidate holds.
struct SelfCache {
    std::vector<std::vector<uint16_t>> keys, values; // per layer, n_text_ctx × n_text_state
    int length = 0;
};

class Decoder {
public:
    explicit Decoder(const Model &model);

    void computeCross(const std::vector<float> &encoded, CrossCache &cross) const;
    SelfCache emptyCache() const;

    // Feeds `tokens` after the cache's contents and writes the logits that
    // follow the last of them (n_vocab values). The cache must have room.
    void decode(const CrossCache &cross, SelfCache &cache, const Token *tokens, int n, float *logits,
                ThreadPool &pool);

private:
    void step(const CrossCache &cross, SelfCache &cache, Token token, ThreadPool &pool);
    void selfAttention(const DecoderLayer &l, int layer, SelfCache &cache, ThreadPool &pool);
    void crossAttention(const DecoderLayer &l, int layer, const CrossCache &cross, ThreadPool &pool);
    template <typename Element>
    void attend(const Element *keys, const Element *values, int length, size_t headStride, size_t rowStride,
                ThreadPool &pool);

    const Model &model_;
    int width_;
    int heads_;
    std::vector<float> x_, h_, q_, k_, v_, o_, wide_, scores_;
};

} // namespace qvw
