#include "engine/audio/MonoResampler.h"

#include <soxr.h>

namespace quillvane {
namespace {

// Output is taken from the resampler this many samples at a time.
constexpr std::size_t kOutputBlock = 4096;

} // namespace

void MonoResampler::SoxrDeleter::operator()(soxr* resampler) const
{
    soxr_delete(resampler);
}

std::optional<MonoResampler> MonoResampler::create(int channels, double inputRate, double outputRate)
{
    if (channels <= 0 || !(inputRate > 0) || !(outputRate > 0))
        return std::nullopt;
    std::unique_ptr<soxr, SoxrDeleter> resampler;
    if (inputRate != outputRate) {
        soxr_error_t error = nullptr;
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        resampler.reset(soxr_create(inputRate, outputRate, 1, &error, nullptr, &quality, nullptr));
        if (!resampler || error)
            return std::nullopt;
    }
    return MonoResampler(channels, std::move(resampler));
}

MonoResampler::MonoResampler(int channels, std::unique_ptr<soxr, SoxrDeleter> resampler)
    : m_channels(channels)
    , m_resampler(std::move(resampler))
    , m_resampled(kOutputBlock)
{
}

void MonoResampler::push(std::span<const float> interleaved, std::vector<float>& out)
{
    const std::size_t channels = std::size_t(m_channels);
    const std::size_t frames = interleaved.size() / channels;
    if (channels == 1) {
        resample(interleaved.data(), frames, out);
        return;
    }
    m_mono.resize(frames);
    const float scale = 1.0f / float(channels);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const float* first = interleaved.data() + frame * channels;
        float sum = 0;
        for (std::size_t channel = 0; channel < channels; ++channel)
            sum += first[channel];
        m_mono[frame] = sum * scale;
    }
    resample(m_mono.data(), frames, out);
}

void MonoResampler::resample(const float* mono, std::size_t count, std::vector<float>& out)
{
    if (!m_resampler) {
        out.insert(out.end(), mono, mono + count);
        return;
    }
    // Given somewhere to report what it used, soxr takes no more input than the output
    // block can hold, so every round consumes something and the loop ends.
    while (count > 0) {
        std::size_t consumed = 0;
        std::size_t produced = 0;
        soxr_process(m_resampler.get(), mono, count, &consumed, m_resampled.data(), m_resampled.size(), &produced);
        out.insert(out.end(), m_resampled.begin(), m_resampled.begin() + std::ptrdiff_t(produced));
        mono += consumed;
        count -= consumed;
    }
}

void MonoResampler::finish(std::vector<float>& out)
{
    if (!m_resampler)
        return;
    // A null input tells soxr the signal has ended; it then drains its filter over as
    // many calls as the output block needs, and reports nothing once it is empty.
    std::size_t produced = 0;
    do {
        soxr_process(m_resampler.get(), nullptr, 0, nullptr, m_resampled.data(), m_resampled.size(), &produced);
        out.insert(out.end(), m_resampled.begin(), m_resampled.begin() + std::ptrdiff_t(produced));
    } while (produced > 0);
}

} // namespace quillvane
