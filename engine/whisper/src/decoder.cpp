#include "decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>

#include "gemm.h"
#include "half.h"
#include "kernels.h"
#include "matrix_kernels.h"

namespace qvw {

Decoder::Decoder(const Model &model)
    : model_(model)
    , width_(model.hp.n_text_state)
    , heads_(model.hp.n_text_head)
{
    const size_t d = size_t(width_);
    for (std::vector<float> *b : {&x_, &h_, &q_, &k_, &v_, &o_})
        b->resize(d);
    wide_.resize(4 * d);
    scores_.resize(size_t(heads_) * size_t(std::max(model.hp.n_audio_ctx, model.hp.n_text_ctx)));
}

void CrossCache::allocate(size_t layers, size_t perLayer)
{
    if (perLayer_ != perLayer || block_.size() != 2 * layers * perLayer * sizeof(uint16_t))
        block_ = HugePageBlock(2 * layers * perLayer * sizeof(uint16_t));
    if (!block_.data())
        throw std::bad_alloc();
    products_.resize(perLayer);
    perLayer_ = perLayer;
}

bool Decoder::computeCross(const std::vector<float> &encoded, CrossCache &cross, ThreadPool &pool,
                           const StopCheck &stop) const
{
    const size_t layers = model_.decoder.size(), rows = size_t(model_.hp.n_audio_ctx);
    cross.allocate(layers, rows * size_t(width_));
    float *product = cross.products();
    const auto store = [&](uint16_t *out) {
        const size_t dh = size_t(width_ / heads_);
        for (size_t h = 0; h < size_t(heads_); ++h)
            for (size_t j = 0; j < rows; ++j)
                toHalves(product + j * size_t(width_) + h * dh, out + (h * rows + j) * dh, dh);
    };
    for (size_t l = 0; l < layers; ++l) {
        linearRows(model_.decoder[l].cross.key, encoded.data(), int(rows), product, pool, &stop);
        store(cross.keys(l));
        linearRows(model_.decoder[l].cross.value, encoded.data(), int(rows), product, pool, &stop);
        store(cross.values(l));
        if (stop.stopped())
            return false;
    }
    return true;
}

SelfCache Decoder::emptyCache() const
{
    SelfCache cache;
    cache.keys.resize(model_.decoder.size());
    cache.values.resize(model_.decoder.size());
    return cache;
}

namespace {

// A cache grows by this many rows at a time: few enough that a copy holds
// little more than its rows in use, enough that growing is rare.
constexpr int kCacheGrowthRows = 32;

// A prompt goes through the layers in pieces of at most this many tokens, which
// bounds the batch's buffers (its attention scores above all) for long prompts.
constexpr int kPromptPiece = 64;

// One head of attention for one query: o = softmax(q · Kᵀ / √dh) · V over
// `length` rows of K and V, where head h's row j starts at
// h · headStride + j · rowStride; `scores` holds `length` floats.
void attendHead(const uint16_t *keys, const uint16_t *values, int length, size_t headStride, size_t rowStride,
                int head, int dh, const float *q, float *o, float *scores)
{
    const float scale = 1.0f / std::sqrt(float(dh));
    const size_t start = size_t(head) * headStride, off = size_t(head) * size_t(dh);
    attentionScores(keys + start, rowStride, length, q + off, dh, scale, scores);
    softmaxRows(scores, 1, length);
    attentionMix(values + start, rowStride, length, scores, dh, o + off);
}

} // namespace

void Decoder::makeRoom(SelfCache &cache, int rows) const
{
    const size_t d = size_t(width_);
    if (cache.keys.size() != model_.decoder.size()) {
        cache.keys.resize(model_.decoder.size());
        cache.values.resize(model_.decoder.size());
    }
    if (cache.keys.empty() || cache.keys[0].size() >= size_t(rows) * d)
        return;
    const int rounded = (rows + kCacheGrowthRows - 1) / kCacheGrowthRows * kCacheGrowthRows;
    const size_t size = size_t(std::max(rows, std::min(rounded, model_.hp.n_text_ctx))) * d;
    for (auto *layers : {&cache.keys, &cache.values})
        for (std::vector<uint16_t> &rowsOfLayer : *layers) {
            // reserve() first takes exactly this much; resize() alone would double.
            rowsOfLayer.reserve(size);
            rowsOfLayer.resize(size);
        }
}

// Heads are shared out over the pool.
void Decoder::attend(const uint16_t *keys, const uint16_t *values, int length, size_t headStride, size_t rowStride,
                     ThreadPool &pool)
{
    const int dh = width_ / heads_;
    pool.run([&](int part) {
        const auto [begin, end] = partRange(heads_, pool.size(), part);
        for (int head = begin; head < end; ++head) {
            float *scores = scores_.data() + size_t(head) * scores_.size() / size_t(heads_);
            attendHead(keys, values, length, headStride, rowStride, head, dh, q_.data(), o_.data(), scores);
        }
    });
}

void Decoder::selfAttention(const DecoderLayer &l, int layer, SelfCache &cache, ThreadPool &pool)
{
    const size_t d = size_t(width_), pos = size_t(cache.length);
    layerNorm(l.self.norm, x_.data(), 1, width_, h_.data());
    linearVector(l.self.query, h_.data(), q_.data(), pool);
    linearVector(l.self.key, h_.data(), k_.data(), pool);
    linearVector(l.self.value, h_.data(), v_.data(), pool);
    toHalves(k_.data(), cache.keys[size_t(layer)].data() + pos * d, d);
    toHalves(v_.data(), cache.values[size_t(layer)].data() + pos * d, d);
    const size_t dh = size_t(width_ / heads_);
    attend(cache.keys[size_t(layer)].data(), cache.values[size_t(layer)].data(), cache.length + 1, dh, d, pool);
    linearVector(l.self.out, o_.data(), h_.data(), pool);
    for (size_t i = 0; i < d; ++i)
        x_[i] += h_[i];
}

void Decoder::crossAttention(const DecoderLayer &l, int layer, const CrossCache &cross, ThreadPool &pool)
{
    layerNorm(l.cross.norm, x_.data(), 1, width_, h_.data());
    linearVector(l.cross.query, h_.data(), q_.data(), pool);
    const size_t rows = size_t(model_.hp.n_audio_ctx), dh = size_t(width_ / heads_);
    attend(cross.keys(size_t(layer)), cross.values(size_t(layer)), int(rows), rows * dh, dh, pool);
    linearVector(l.cross.out, o_.data(), h_.data(), pool);
    for (size_t i = 0; i < size_t(width_); ++i)
        x_[i] += h_[i];
}

void Decoder::step(const CrossCache &cross, SelfCache &cache, Token token, ThreadPool &pool)
{
    const size_t d = size_t(width_);
    makeRoom(cache, cache.length + 1);
    rowToFloats(model_.tokenEmbedding, token, x_.data());
    const float *position = model_.decoderPositions.floats() + size_t(cache.length) * d;
    for (size_t i = 0; i < d; ++i)
        x_[i] += position[i];
    for (size_t l = 0; l < model_.decoder.size(); ++l) {
        const DecoderLayer &layer = model_.decoder[l];
        selfAttention(layer, int(l), cache, pool);
        crossAttention(layer, int(l), cross, pool);
        layerNorm(layer.mlpNorm, x_.data(), 1, width_, h_.data());
        linearVector(layer.mlp1, h_.data(), wide_.data(), pool);
        gelu(wide_.data(), int64_t(wide_.size()));
        linearVector(layer.mlp2, wide_.data(), h_.data(), pool);
        for (size_t i = 0; i < d; ++i)
            x_[i] += h_[i];
    }
    ++cache.length;
}

void Decoder::decode(const CrossCache &cross, SelfCache &cache, const Token *tokens, int n, float *logits,
                     ThreadPool &pool)
{
    if (n == 1) {
        step(cross, cache, tokens[0], pool);
        layerNorm(model_.decoderNorm, x_.data(), 1, width_, h_.data());
        matrixVector(model_.tokenEmbedding, h_.data(), logits, pool);
        return;
    }
    // A prompt goes in as a batch: one pass over the weights for all its tokens
    // instead of one per token, each token attending over the rows before it.
    std::vector<SelfCache *> same;
    int count = 0;
    for (int done = 0; done < n; done += count) {
        count = std::min(kPromptPiece, n - done);
        same.assign(size_t(count), &cache);
        positions_.resize(size_t(count));
        std::iota(positions_.begin(), positions_.end(), cache.length);
        stepBatch(cross, same, tokens + done, positions_, pool);
    }
    // Only what follows the last token is asked for.
    layerNorm(model_.decoderNorm, xs_.data() + size_t(count - 1) * size_t(width_), 1, width_, h_.data());
    matrixVector(model_.tokenEmbedding, h_.data(), logits, pool);
}

void Decoder::addInto(std::vector<float> &x, const std::vector<float> &h, int count) const
{
    const size_t n = size_t(count) * size_t(width_);
    for (size_t i = 0; i < n; ++i)
        x[i] += h[i];
}

// The sequences share the cross cache: each head's keys and values are
// widened once for every query, while they are in cache.
void Decoder::crossAttentionBatch(const CrossCache &cross, size_t layer, int count, ThreadPool &pool)
{
    const size_t d = size_t(width_), dh = d / size_t(heads_), rows = size_t(model_.hp.n_audio_ctx);
    const float scale = 1.0f / std::sqrt(float(dh));
    pool.run([&](int part) {
        const auto [begin, end] = partRange(heads_, pool.size(), part);
        for (int head = begin; head < end; ++head) {
            const size_t start = size_t(head) * rows * dh, off = size_t(head) * dh;
            float *scores = batchScores_.data() + size_t(head) * size_t(count) * rows;
            attentionScoresQueries(cross.keys(layer) + start, dh, int(rows), qs_.data() + off, d, count, int(dh),
                                   scale, scores, rows);
            softmaxRows(scores, count, int(rows));
            attentionMixQueries(cross.values(layer) + start, dh, int(rows), scores, rows, count, int(dh),
                                os_.data() + off, d);
        }
    });
}

void Decoder::decodeBatch(const CrossCache &cross, std::span<SelfCache *const> caches, const Token *tokens,
                          float *logits, ThreadPool &pool)
{
    const int count = int(caches.size());
    if (count == 1) {
        decode(cross, *caches[0], tokens, 1, logits, pool);
        return;
    }
    positions_.resize(caches.size());
    for (int k = 0; k < count; ++k)
        positions_[size_t(k)] = caches[size_t(k)]->length;
    stepBatch(cross, caches, tokens, positions_, pool);
    layerNorm(model_.decoderNorm, xs_.data(), count, width_, hs_.data());
    matrixVectors(model_.tokenEmbedding, hs_.data(), count, logits, pool);
}

void Decoder::stepBatch(const CrossCache &cross, std::span<SelfCache *const> caches, const Token *tokens,
                        std::span<const int> positions, ThreadPool &pool)
{
    const int count = int(caches.size());
    const size_t d = size_t(width_), dh = d / size_t(heads_);
    const size_t textRows = size_t(model_.hp.n_text_ctx);
    for (std::vector<float> *b : {&xs_, &hs_, &qs_, &ks_, &vs_, &os_})
        b->resize(size_t(count) * d);
    wides_.resize(size_t(count) * 4 * d);
    batchScores_.resize(size_t(count) * size_t(heads_) * std::max(textRows, size_t(model_.hp.n_audio_ctx)));

    for (int k = 0; k < count; ++k) {
        makeRoom(*caches[size_t(k)], positions[size_t(k)] + 1);
        float *x = xs_.data() + size_t(k) * d;
        rowToFloats(model_.tokenEmbedding, tokens[k], x);
        const float *position = model_.decoderPositions.floats() + size_t(positions[size_t(k)]) * d;
        for (size_t i = 0; i < d; ++i)
            x[i] += position[i];
    }
    for (size_t l = 0; l < model_.decoder.size(); ++l) {
        const DecoderLayer &layer = model_.decoder[l];

        layerNorm(layer.self.norm, xs_.data(), count, width_, hs_.data());
        linearVectors(layer.self.query, hs_.data(), count, qs_.data(), pool);
        linearVectors(layer.self.key, hs_.data(), count, ks_.data(), pool);
        linearVectors(layer.self.value, hs_.data(), count, vs_.data(), pool);
        for (int k = 0; k < count; ++k) {
            SelfCache &cache = *caches[size_t(k)];
            const size_t at = size_t(positions[size_t(k)]) * d;
            toHalves(ks_.data() + size_t(k) * d, cache.keys[l].data() + at, d);
            toHalves(vs_.data() + size_t(k) * d, cache.values[l].data() + at, d);
        }
        // Each sequence attends over its own cache up to its own row, one task per
        // sequence and head; a prompt's tokens share one cache, whose rows were all
        // written above.
        pool.run([&](int part) {
            const auto [begin, end] = partRange(count * heads_, pool.size(), part);
            for (int task = begin; task < end; ++task) {
                const int k = task / heads_, head = task % heads_;
                const SelfCache &cache = *caches[size_t(k)];
                attendHead(cache.keys[l].data(), cache.values[l].data(), positions[size_t(k)] + 1, dh, d, head, int(dh),
                           qs_.data() + size_t(k) * d, os_.data() + size_t(k) * d,
                           batchScores_.data() + size_t(task) * textRows);
            }
        });
        linearVectors(layer.self.out, os_.data(), count, hs_.data(), pool);
        addInto(xs_, hs_, count);

        layerNorm(layer.cross.norm, xs_.data(), count, width_, hs_.data());
        linearVectors(layer.cross.query, hs_.data(), count, qs_.data(), pool);
        crossAttentionBatch(cross, l, count, pool);
        linearVectors(layer.cross.out, os_.data(), count, hs_.data(), pool);
        addInto(xs_, hs_, count);

        layerNorm(layer.mlpNorm, xs_.data(), count, width_, hs_.data());
        linearVectors(layer.mlp1, hs_.data(), count, wides_.data(), pool);
        gelu(wides_.data(), int64_t(wides_.size()));
        linearVectors(layer.mlp2, wides_.data(), count, hs_.data(), pool);
        addInto(xs_, hs_, count);
    }
    for (int k = 0; k < count; ++k)
        caches[size_t(k)]->length = std::max(caches[size_t(k)]->length, positions[size_t(k)] + 1);
}

} // namespace qvw
