#include "decoder.h"

#include <cmath>
#include <cstring>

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

void Decoder::computeCross(const std::vector<float> &encoded, CrossCache &cross) const
{
    const size_t layers = model_.decoder.size(), rows = size_t(model_.hp.n_audio_ctx);
    cross.keys.resize(layers);
    cross.values.resize(layers);
    std::vector<float> product(rows * size_t(width_));
    const auto store = [&](BigVector<uint16_t> &out) {
        out.resize(product.size());
        const size_t dh = size_t(width_ / heads_);
        for (size_t h = 0; h < size_t(heads_); ++h)
            for (size_t j = 0; j < rows; ++j)
                toHalves(product.data() + j * size_t(width_) + h * dh, out.data() + (h * rows + j) * dh, dh);
    };
    for (size_t l = 0; l < layers; ++l) {
        linearRows(model_.decoder[l].cross.key, encoded.data(), int(rows), product.data());
        store(cross.keys[l]);
        linearRows(model_.decoder[l].cross.value, encoded.data(), int(rows), product.data());
        store(cross.values[l]);
    }
}

SelfCache Decoder::emptyCache() const
{
    SelfCache cache;
    const size_t size = size_t(model_.hp.n_text_ctx) * size_t(width_);
    cache.keys.assign(model_.decoder.size(), std::vector<uint16_t>(size));
    cache.values.assign(model_.decoder.size(), std::vector<uint16_t>(size));
    return cache;
}

namespace {

void scoreRows(const uint16_t *keys, size_t stride, int rows, const float *q, int dh, float scale, float *scores)
{
    attentionScores(keys, stride, rows, q, dh, scale, scores);
}

void mixRows(const uint16_t *values, size_t stride, int rows, const float *weights, int dh, float *out)
{
    attentionMix(values, stride, rows, weights, dh, out);
}

} // namespace

// o = softmax(q · Kᵀ / √dh) · V for every head, over `length` rows of K and V;
// heads are shared out over the pool. Head h's row j starts at
// h · headStride + j · rowStride.
template <typename Element>
void Decoder::attend(const Element *keys, const Element *values, int length, size_t headStride, size_t rowStride,
                     ThreadPool &pool)
{
    const int d = width_, dh = d / heads_;
    const float scale = 1.0f / std::sqrt(float(dh));
    pool.run([&](int part) {
        const auto [begin, end] = partRange(heads_, pool.size(), part);
        for (int head = begin; head < end; ++head) {
            const int off = head * dh;
            float *scores = scores_.data() + size_t(head) * scores_.size() / size_t(heads_);
            const size_t start = size_t(head) * headStride;
            scoreRows(keys + start, rowStride, length, q_.data() + off, dh, scale, scores);
            softmaxRows(scores, 1, length);
            mixRows(values + start, rowStride, length, scores, dh, o_.data() + off);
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
    attend(cross.keys[size_t(layer)].data(), cross.values[size_t(layer)].data(), int(rows), rows * dh, dh, pool);
    linearVector(l.cross.out, o_.data(), h_.data(), pool);
    for (size_t i = 0; i < size_t(width_); ++i)
        x_[i] += h_[i];
}

void Decoder::step(const CrossCache &cross, SelfCache &cache, Token token, ThreadPool &pool)
{
    const size_t d = size_t(width_);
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
    for (int i = 0; i < n; ++i)
        step(cross, cache, tokens[i], pool);
    layerNorm(model_.decoderNorm, x_.data(), 1, width_, h_.data());
    matrixVector(model_.tokenEmbedding, h_.data(), logits, pool);
}

} // namespace qvw
