#pragma once

#include <vector>

#include "gemm.h"
#include "mel.h"
#include "model.h"
#include "stop.h"
#include "thread_pool.h"

namespace qvw {

// Runs the convolutional stem and the encoder over one 30 s window of mel
// frames. Buffers are kept between windows, and a context keeps its encoder
// from call to call.
class Encoder {
public:
    explicit Encoder(const Model &model);

    // Encodes frames [offset, offset + 3000) of `mel`; the result holds
    // kAudioPositions rows of n_audio_state values, valid until the next
    // call. Null when `stop` said so, which it is asked between layers, heads
    // and blocks of the products.
    const std::vector<float> *encode(const Mel &mel, int offset, ThreadPool &pool, const StopCheck &stop = {});

private:
    void stem(const Mel &mel, int offset, ThreadPool &pool);
    void normalise(const LayerNorm &norm, ThreadPool &pool); // x → h
    void addToState(const float *h, ThreadPool &pool);        // x += h
    bool project(const Linear &map, const float *in, float *out, ThreadPool &pool, const StopCheck &stop);
    bool layer(const EncoderLayer &l, ThreadPool &pool, const StopCheck &stop);
    bool attention(const Attention &a, ThreadPool &pool, const StopCheck &stop);
    void attendHead(int head, float *scores, PackedFactor &keys, PackedFactor &values);

    float *q() { return qkv_.data(); }
    float *k() { return q() + size_t(kAudioPositions) * size_t(width_); }
    float *v() { return k() + size_t(kAudioPositions) * size_t(width_); }

    const Model &model_;
    int width_;
    // The queries, keys and values lie in one block, which the stem, before
    // any of them is made, takes for the rows of its convolutions.
    std::vector<float> x_, h_, o_, wide_, qkv_, scores_;
    std::vector<PackedFactor> headKeys_, headValues_; // per thread of the pool
};

// Splits n rows of `width` over the pool and applies f(rows, count) to each part.
template <typename F>
void forRows(ThreadPool &pool, int n, F f)
{
    pool.run([&](int part) {
        const auto [begin, end] = partRange(n, pool.size(), part);
        if (end > begin)
            f(begin, end - begin);
    });
}

} // namespace qvw
