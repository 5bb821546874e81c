#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct soxr;

namespace quillvane {

// Turns interleaved frames of any channel count and rate into mono samples at another
// rate, one block at a time, so a long recording never needs a second full-length copy.
// Channels are averaged first, so only one channel goes through the resampler.
class MonoResampler {
public:
    // Empty when the rates are not positive or the resampler cannot be set up.
    [[nodiscard]] static std::optional<MonoResampler> create(int channels, double inputRate, double outputRate);

    // Appends what `interleaved` (whole frames) yields so far to `out`; the filter keeps
    // its tail until the next block or finish().
    void push(std::span<const float> interleaved, std::vector<float>& out);
    // Appends the tail the filter still holds. Call once, after the last block.
    void finish(std::vector<float>& out);

private:
    struct SoxrDeleter {
        void operator()(soxr* resampler) const;
    };

    MonoResampler(int channels, std::unique_ptr<soxr, SoxrDeleter> resampler);
    void resample(const float* mono, std::size_t count, std::vector<float>& out);

    int m_channels;
    // Null when the rates are equal: the samples pass through unfiltered.
    std::unique_ptr<soxr, SoxrDeleter> m_resampler;
    std::vector<float> m_mono;
    std::vector<float> m_resampled;
};

} // namespace quillvane
