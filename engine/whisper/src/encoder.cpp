#include "encoder.h"

#include <cblas.h>

#include <cmath>

#include "kernels.h"

namespace qvw {
namespace {

constexpr int kKernel = 3;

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
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, n, weight.rows, weight.cols, 1.0f, columns, weight.cols,
                weight.floats(), weight.cols, 0.0f, out, weight.rows);
    addBias(out, bias.data(), n, weight.rows);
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
    for (std::vector<float> *b : {&x_, &h_, &q_, &k_, &v_, &o_})
        b->resize(positions * d);
    wide_.resize(size_t(kAudioPositions) * 4 * d); // conv1 output (3000 × d) or MLP (1500 × 4d)
    columns_.resize(std::max(size_t(kMelFramesPerWindow) * size_t(model.hp.n_mels), positions * d) * kKernel);
}

void Encoder::stem(const Mel &mel, int offset, ThreadPool &pool)
{
    const int n_mels = model_.hp.n_mels;
    imageToColumns(kMelFramesPerWindow, 1, n_mels, kMelFramesPerWindow,
                   [&](int c, int t) { return mel.row(c)[offset + t]; }, columns_.data());
    convolve(model_.conv1, model_.conv1Bias, columns_.data(), kMelFramesPerWindow, wide_.data(), pool);
    const size_t d = size_t(width_);
    imageToColumns(kAudioPositions, 2, width_, kMelFramesPerWindow,
                   [&](int c, int t) { return wide_[size_t(t) * d + size_t(c)]; }, columns_.data());
    convolve(model_.conv2, model_.conv2Bias, columns_.data(), kAudioPositions, x_.data(), pool);
    const float *positions = model_.encoderPositions.floats();
    for (size_t i = 0; i < x_.size(); ++i)
        x_[i] += positions[i];
}

void Encoder::attention(const Attention &a, ThreadPool &pool)
{
    const int n = kAudioPositions, d = width_, heads = model_.hp.n_audio_head, dh = d / heads;
    layerNorm(a.norm, x_.data(), n, d, h_.data());
    linearRows(a.query, h_.data(), n, q_.data());
    linearRows(a.key, h_.data(), n, k_.data());
    linearRows(a.value, h_.data(), n, v_.data());
    const float scale = 1.0f / std::sqrt(float(dh));
    // Heads are independent and their products small, so each thread takes
    // whole heads with a single-threaded BLAS rather than sharing each one.
    const size_t perThread = size_t(n) * size_t(n);
    if (scores_.size() < perThread * size_t(pool.size()))
        scores_.resize(perThread * size_t(pool.size()));
    setBlasThreads(1);
    pool.run([&](int part) {
        float *scores = scores_.data() + perThread * size_t(part);
        const auto [begin, end] = partRange(heads, pool.size(), part);
        for (int head = begin; head < end; ++head) {
            const int off = head * dh;
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, n, n, dh, scale, q_.data() + off, d,
                        k_.data() + off, d, 0.0f, scores, n);
            softmaxRows(scores, n, n);
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, n, dh, n, 1.0f, scores, n, v_.data() + off, d,
                        0.0f, o_.data() + off, d);
        }
    });
    setBlasThreads(pool.size());
    linearRows(a.out, o_.data(), n, h_.data());
    for (size_t i = 0; i < x_.size(); ++i)
        x_[i] += h_[i];
}

// Stops are looked for between the layer's larger products as well: a
// partial pass that a key release ends gives the core back to the final pass
// within a product, not a whole layer.
bool Encoder::layer(const EncoderLayer &l, ThreadPool &pool, const StopCheck &stop)
{
    const int n = kAudioPositions, d = width_;
    attention(l.attn, pool);
    if (stop())
        return false;
    layerNorm(l.mlpNorm, x_.data(), n, d, h_.data());
    linearRows(l.mlp1, h_.data(), n, wide_.data());
    forRows(pool, n, [&](int begin, int count) {
        gelu(wide_.data() + size_t(begin) * size_t(4 * d), int64_t(count) * 4 * d);
    });
    if (stop())
        return false;
    linearRows(l.mlp2, wide_.data(), n, h_.data());
    for (size_t i = 0; i < x_.size(); ++i)
        x_[i] += h_[i];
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
