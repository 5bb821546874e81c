#include "mel.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "gemm.h"

namespace qvw {
namespace {

using Complex = std::complex<float>;

constexpr int kFramesPerBlock = 4096;

// Mixed-radix decimation in time; 400 = 2^4 · 5^2, so each level costs at most
// five multiply-adds per output.
class Fft {
public:
    explicit Fft(int n) : n_(n), twiddle_(size_t(n))
    {
        for (int k = 0; k < n; ++k)
            twiddle_[size_t(k)] = std::polar(1.0f, float(-2.0 * M_PI * k / n));
    }

    void transform(const Complex *in, int stride, int n, Complex *out, Complex *scratch) const
    {
        if (n == 1) {
            out[0] = in[0];
            return;
        }
        int p = 2;
        while (n % p != 0)
            ++p;
        const int m = n / p;
        for (int r = 0; r < p; ++r)
            transform(in + r * stride, stride * p, m, scratch + r * m, out);
        const int step = n_ / n;
        for (int k = 0; k < n; ++k) {
            Complex sum = 0;
            for (int r = 0; r < p; ++r)
                sum += scratch[r * m + k % m] * twiddle_[size_t((r * k) % n * step)];
            out[k] = sum;
        }
    }

private:
    int n_;
    std::vector<Complex> twiddle_;
};

struct FrameBuffers {
    std::vector<Complex> in = std::vector<Complex>(kFftSize);
    std::vector<Complex> out = std::vector<Complex>(kFftSize);
    std::vector<Complex> scratch = std::vector<Complex>(kFftSize);
};

// Full scale is 1; samples beyond this are clipped to it, which keeps every
// sum of the transform, the power (at most (400 · limit)²) and the filtered
// power finite in float for any finite input.
constexpr float kLoudestSample = 1e15f;

// Sample i of the audio followed by silence and mirrored at the start, as a
// centred short-time transform needs. Samples that are not numbers count as
// silence rather than poisoning the whole window.
float paddedSample(const float *samples, int n_samples, int64_t i)
{
    if (i < 0)
        i = -i;
    if (i >= n_samples || std::isnan(samples[i]) || std::isinf(samples[i]))
        return 0.0f;
    return std::clamp(samples[i], -kLoudestSample, kLoudestSample);
}

// Power spectrum of the frame centred on sample t · hop.
void framePower(const Fft &fft, const std::vector<float> &window, const float *samples, int n_samples, int t,
                FrameBuffers &b, float *power)
{
    const int64_t start = int64_t(t) * kHop - kFftSize / 2;
    for (int i = 0; i < kFftSize; ++i)
        b.in[size_t(i)] = paddedSample(samples, n_samples, start + i) * window[size_t(i)];
    fft.transform(b.in.data(), 1, kFftSize, b.out.data(), b.scratch.data());
    for (int k = 0; k < kFftBins; ++k)
        power[k] = std::norm(b.out[size_t(k)]);
}

// log10 with a floor, limited to 8 decades below the loudest value, then
// scaled to roughly [-1, 1].
void compress(std::vector<float> &mel)
{
    float max = -1e30f;
    for (float &v : mel) {
        v = std::log10(std::max(v, 1e-10f));
        max = std::max(max, v);
    }
    for (float &v : mel)
        v = (std::max(v, max - 8.0f) + 4.0f) / 4.0f;
}

} // namespace

Mel computeMel(const float *samples, int n_samples, const std::vector<float> &filters, int n_mels, ThreadPool &pool,
               const StopCheck &stop)
{
    Mel mel;
    mel.n_mels = n_mels;
    mel.frames = n_samples / kHop;
    mel.columns = mel.frames + kMelFramesPerWindow;
    std::vector<float> window(kFftSize);
    for (int i = 0; i < kFftSize; ++i)
        window[size_t(i)] = 0.5f * (1.0f - std::cos(float(2.0 * M_PI * i / kFftSize)));
    const Fft fft(kFftSize);
    mel.data.resize(size_t(n_mels) * size_t(mel.columns));
    // Spectra are made and filtered a block of frames at a time, so that long
    // recordings need no spectrum of their whole length.
    // Frames wholly after the audio (most of the window of padding) have no
    // power; their value is known without a transform.
    const int audible = int(std::min<int64_t>(mel.columns, (int64_t(n_samples) + kFftSize / 2 + kHop - 1) / kHop));
    for (int m = 0; m < n_mels; ++m)
        std::fill(mel.data.begin() + int64_t(m) * mel.columns + audible, mel.data.begin() + int64_t(m + 1) * mel.columns,
                  0.0f);
    // A dictation of a few seconds needs a few hundred frames, not a block.
    std::vector<float> power(size_t(std::min(kFramesPerBlock, audible)) * kFftBins);
    for (int first = 0; first < audible; first += kFramesPerBlock) {
        if (stop())
            return mel;
        const int count = std::min(kFramesPerBlock, audible - first);
        pool.run([&](int part) {
            FrameBuffers buffers;
            const auto [begin, end] = partRange(count, pool.size(), part);
            for (int t = begin; t < end; ++t)
                framePower(fft, window, samples, n_samples, first + t, buffers, power.data() + size_t(t) * kFftBins);
        });
        // mel (n_mels × count) = filters (n_mels × bins) · powerᵀ
        Product p;
        p.m = n_mels;
        p.n = count;
        p.k = kFftBins;
        p.x = filters.data();
        p.xStride = kFftBins;
        p.b = floatsFactor(power.data(), kFftBins, true);
        p.y = mel.data.data() + first;
        p.yStride = size_t(mel.columns);
        multiply(p, pool);
    }
    compress(mel.data);
    return mel;
}

} // namespace qvw
