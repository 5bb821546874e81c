#include "encoder.h"

#include <algorithm>
#include <cmath>

#include "gemm.h"
#include "kernels.h"

namespace qvw {
namespace {

constexpr int kKernel = 3;
// Queries are taken this many at a time, so that their scores over every
// key (a row of 1500 floats each) stay in the second-level cache between the
// two products and the softmax.
constexpr int kQueryBlock = 128;

// Lays the input of a width-3, padding-1 convolution out as one row per output
// position, so that the convolution becomes a single matrix product. `at(c, t)`
// is input channel c at time t, or 0 outside [0, inLength).
template <typename At>
void imageToColumns(int outLength, int stride, int channels, int inLength, At at, float *columns)
{
    for (int t = 0; t < outLength; ++t) {
        float *row = columns + size_t(t) * size_t(channels) * kKernel;
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < kKernel; ++k) {
                const int source = t * stride + k - 1;
                row[c * kKernel + k] = source >= 0 && source < inLength ? at(c, source) : 0.0f;
            }
    }
}

void convolve(const Matrix &weight, const std::vector<float> &bias, const float *columns, int n, float *out,
              ThreadPool &pool)
{
    linearRows(weight, bias.data(), columns, n, out, pool);
    forRows(pool, n, [&](int begin, int count) {
        gelu(out + size_t(begin) * size_t(weight.rows), int64_t(count) * weight.rows);
    });
}

} // namespace

Encoder::Encoder(const Model &model)
    : model_(model)
    , width_(model.hp.n_audio_state)
{
    const size_t positions = kAudioPositions, d = size_t(width_);
    for (std::vector<float> *b : {&x_, &h_, &o_})
        b->resize(positions * d);
    wide_.resize(size_t(kAudioPositions) * 4 * d); // conv1 output (3000 × d) or MLP (1500 × 4d)
    qkv_.resize(std::max(size_t(kMelFramesPerWindow) * size_t(model.hp.n_mels), positions * d) * kKernel);
}

void Encoder::stem(const Mel &mel, int offset, ThreadPool &pool)
{
    const int n_mels = model_.hp.n_mels;
    imageToColumns(kMelFramesPerWindow, 1, n_mels, kMelFramesPerWindow,
                   [&](int c, int t) { return mel.row(c)[offset + t]; }, qkv_.data());
    convolve(model_.conv1, model_.conv1Bias, qkv_.data(), kMelFramesPerWindow, wide_.data(), pool);
    const size_t d = size_t(width_);
    imageToColumns(kAudioPositions, 2, width_, kMelFramesPerWindow,
                   [&](int c, int t) { return wide_[size_t(t) * d + size_t(c)]; }, qkv_.data());
    convolve(model_.conv2, model_.conv2Bias, qkv_.data(), kAudioPositions, x_.data(), pool);
    addToState(model_.encoderPositions.floats(), pool);
}

void Encoder::normalise(const LayerNorm &norm, ThreadPool &pool)
{
    const size_t d = size_t(width_);
    forRows(pool, kAudioPositions, [&](int begin, int count) {
        layerNorm(norm, x_.data() + size_t(begin) * d, count, width_, h_.data() + size_t(begin) * d);
    });
}

void Encoder::addToState(const float *h, ThreadPool &pool)
{
    const size_t d = size_t(width_);
    forRows(pool, kAudioPositions, [&](int begin, int count) {
        float *x = x_.data() + size_t(begin) * d;
        const float *add = h + size_t(begin) * d;
        for (size_t i = 0; i < size_t(count) * d; ++i)
            x[i] += add[i];
    });
}

// A stop asked for inside a product leaves it unfinished; the pass then
// goes no further.
bool Encoder::project(const Linear &map, const float *in, float *out, ThreadPool &pool, const StopCheck &stop)
{
    linearRows(map, in, kAudioPositions, out, pool, &stop);
    return !stop.stopped();
}

bool Encoder::attention(const Attention &a, ThreadPool &pool, const StopCheck &stop)
{
    const int n = kAudioPositions, heads = model_.hp.n_audio_head;
    normalise(a.norm, pool);
    if (!project(a.query, h_.data(), q(), pool, stop) || !project(a.key, h_.data(), k(), pool, stop)
        || !project(a.value, h_.data(), v(), pool, stop))
        return false;
    // Heads are independent and their products small, so each thread takes
    // a whole head at a time rather than sharing each one; a stop is looked
    // for after every round of heads.
    const size_t perThread = size_t(kQueryBlock) * size_t(n);
    if (scores_.size() < perThread * size_t(pool.size())) {
        scores_.resize(perThread * size_t(pool.size()));
        headKeys_.resize(size_t(pool.size()));
        headValues_.resize(size_t(pool.size()));
    }
    for (int first = 0; first < heads; first += pool.size()) {
        pool.run([&](int part) {
            if (first + part < heads)
                attendHead(first + part, scores_.data() + perThread * size_t(part), headKeys_[size_t(part)],
                           headValues_[size_t(part)]);
        });
        if (stop())
            return false;
    }
    if (!project(a.out, o_.data(), h_.data(), pool, stop))
        return false;
    addToState(h_.data(), pool);
    return true;
}

// o = softmax(q · kᵀ / √dh) · v for one head, a block of queries at a time;
// the head's keys and values are packed once for all the blocks, and each
// block's scores are read in place by the second product, which is too
// narrow (dh columns) to repay packing them.
void Encoder::attendHead(int head, float *scores, PackedFactor &keys, PackedFactor &values)
{
    const int n = kAudioPositions, d = width_, dh = d / model_.hp.n_audio_head;
    const size_t off = size_t(head) * size_t(dh);
    keys.pack(floatsFactor(k() + off, size_t(d), true), n, dh);
    values.pack(floatsFactor(v() + off, size_t(d), false), dh, n);
    for (int first = 0; first < n; first += kQueryBlock) {
        const int count = std::min(kQueryBlock, n - first);
        const size_t at = size_t(first) * size_t(d) + off;
        Product p;
        p.m = count;
        p.n = n;
        p.k = dh;
        p.x = q() + at;
        p.xStride = size_t(d);
        p.packed = &keys;
        p.y = scores;
        p.yStride = size_t(n);
        p.scale = 1.0f / std::sqrt(float(dh));
        multiply(p);
        softmaxRows(scores, count, n);
        p.n = dh;
        p.k = n;
        p.x = scores;
        p.xStride = size_t(n);
        p.packed = &values;
        p.xInPlace = true;
        p.y = o_.data() + at;
        p.yStride = size_t(d);
        p.scale = 1.0f;
        multiply(p);
    }
}

// Stops are looked for inside the layer's products and between its heads:
// a partial pass that a key release ends gives the core back to the final
// pass within a millisecond or two, not a layer.
bool Encoder::layer(const EncoderLayer &l, ThreadPool &pool, const StopCheck &stop)
{
    const size_t wide = size_t(4 * width_);
    if (!attention(l.attn, pool, stop))
        return false;
    normalise(l.mlpNorm, pool);
    if (!project(l.mlp1, h_.data(), wide_.data(), pool, stop))
        return false;
    forRows(pool, kAudioPositions, [&](int begin, int count) {
        gelu(wide_.data() + size_t(begin) * wide, int64_t(count) * int64_t(wide));
    });
    if (!project(l.mlp2, wide_.data(), h_.data(), pool, stop))
        return false;
    addToState(h_.data(), pool);
    return true;
}

const std::vector<float> *Encoder::encode(const Mel &mel, int offset, ThreadPool &pool, const StopCheck &stop)
{
    stem(mel, offset, pool);
    for (const EncoderLayer &l : model_.encoder)
        if (stop() || !layer(l, pool, stop))
            return nullptr;
    layerNorm(model_.encoderNorm, x_.data(), kAudioPositions, width_, x_.data());
    return &x_;
}

} // namespace qvw
