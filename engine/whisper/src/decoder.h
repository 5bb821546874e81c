#pragma once

#include <span>
#include <vector>

#include "model.h"
#include "stop.h"
#include "thread_pool.h"
#include "vocabulary.h"

namespace qvw {

// Keys and values of the encoder output for every decoder layer, computed
// once per window. Every decoded token reads all of them, so they are kept in
// F16, and head by head (heads × n_audio_ctx × head width) so that each head
// reads one contiguous block. All layers share one block: a block per layer
// would each be rounded up to whole huge pages. The block, and the floats a
// layer's products are made in, are kept for the next window of that size.
class CrossCache {
public:
    void allocate(size_t layers, size_t perLayer);
    uint16_t *keys(size_t layer) const { return halves() + 2 * layer * perLayer_; }
    uint16_t *values(size_t layer) const { return keys(layer) + perLayer_; }
    float *products() { return products_.data(); } // perLayer floats

private:
    uint16_t *halves() const { return reinterpret_cast<uint16_t *>(block_.data()); }

    HugePageBlock block_;
    std::vector<float> products_;
    size_t perLayer_ = 0;
};

// Keys and values of the tokens decoded so far in one candidate sequence, in
// F16 as whisper.cpp keeps them, which halves what each candidate holds. The
// rows grow with the sequence instead of being taken for the whole text
// context up front, so that a copy per sampled candidate costs what the
// prompt holds rather than the context's full size.
struct SelfCache {
    std::vector<std::vector<uint16_t>> keys, values; // per layer, rows × n_text_state, rows ≥ length
    int length = 0;
};

class Decoder {
public:
    explicit Decoder(const Model &model);

    // False when `stop` said so, which it is asked inside the products.
    bool computeCross(const std::vector<float> &encoded, CrossCache &cross, ThreadPool &pool,
                      const StopCheck &stop = {}) const;
    SelfCache emptyCache() const;

    // Feeds `tokens` after the cache's contents and writes the logits that
    // follow the last of them (n_vocab values). The cache's length plus n
    // must not pass the text context. Several tokens (a prompt) go through
    // together, one pass over the weights for all of them.
    void decode(const CrossCache &cross, SelfCache &cache, const Token *tokens, int n, float *logits,
                ThreadPool &pool);

    // Feeds tokens[k] after the contents of caches[k], for every k, each
    // sequence at its own position, and writes the logits that follow each
    // (row k of caches.size() × n_vocab). One pass over the weights serves
    // every sequence, which is what makes sampling several candidates
    // together cheaper than one after another.
    void decodeBatch(const CrossCache &cross, std::span<SelfCache *const> caches, const Token *tokens, float *logits,
                     ThreadPool &pool);

private:
    void makeRoom(SelfCache &cache, int rows) const;
    void step(const CrossCache &cross, SelfCache &cache, Token token, ThreadPool &pool);
    // Feeds tokens[k] to *caches[k] as its row positions[k], for every k; the
    // same cache may take several tokens at consecutive rows. The state after
    // each is row k of xs_.
    void stepBatch(const CrossCache &cross, std::span<SelfCache *const> caches, const Token *tokens,
                   std::span<const int> positions, ThreadPool &pool);
    void selfAttention(const DecoderLayer &l, int layer, SelfCache &cache, ThreadPool &pool);
    void crossAttention(const DecoderLayer &l, int layer, const CrossCache &cross, ThreadPool &pool);
    void crossAttentionBatch(const CrossCache &cross, size_t layer, int count, ThreadPool &pool);
    void attend(const uint16_t *keys, const uint16_t *values, int length, size_t headStride, size_t rowStride,
                ThreadPool &pool);
    void addInto(std::vector<float> &x, const std::vector<float> &h, int count) const;

    const Model &model_;
    int width_;
    int heads_;
    std::vector<float> x_, h_, q_, k_, v_, o_, wide_, scores_;
    // The same for a batch, sequence by sequence.
    std::vector<float> xs_, hs_, qs_, ks_, vs_, os_, wides_, batchScores_;
    // Each sequence's row in its cache for the batch's step, kept from step to step.
    std::vector<int> positions_;
};

} // namespace qvw
