#include "engine/audio/AudioFileReader.h"
#include "engine/audio/MonoResampler.h"

#include <benchmark/benchmark.h>

#include <sndfile.h>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace quillvane;

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kSeconds = 60;
constexpr int kTargetRate = 16000;
// What libsndfile hands over per read in the reader.
constexpr std::size_t kBlockFrames = 8192;

// A minute of speech-band noise over a tone, different in each channel.
const std::vector<float>& minuteOfStereo()
{
    static const std::vector<float> interleaved = [] {
        std::mt19937 random(5);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        std::vector<float> frames(std::size_t(kRate) * kSeconds * kChannels);
        for (std::size_t i = 0; i < frames.size(); ++i)
            frames[i] = noise(random)
                + 0.3f * float(std::sin(2 * std::numbers::pi * 220.0 * double(i / kChannels) / kRate));
        return frames;
    }();
    return interleaved;
}

// Written once per run under the temporary folder, removed at exit.
class MinuteFile {
public:
    explicit MinuteFile(int format, const char* extension)
        : m_path((std::filesystem::temp_directory_path()
                  / ("quillvane-bench-" + std::to_string(::getpid()) + extension))
                     .string())
    {
        SF_INFO info {};
        info.samplerate = kRate;
        info.channels = kChannels;
        info.format = format;
        SNDFILE* file = sf_open(m_path.c_str(), SFM_WRITE, &info);
        if (file) {
            sf_writef_float(file, minuteOfStereo().data(), sf_count_t(minuteOfStereo().size() / kChannels));
            sf_close(file);
        }
    }
    ~MinuteFile() { std::filesystem::remove(m_path); }
    MinuteFile(const MinuteFile&) = delete;
    MinuteFile& operator=(const MinuteFile&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// The mixing and resampling alone: a minute of 44.1 kHz stereo to 16 kHz mono, in the
// reader's blocks.
void BM_MixAndResampleMinuteOf44k1Stereo(benchmark::State& state)
{
    const std::vector<float>& input = minuteOfStereo();
    std::vector<float> out;
    out.reserve(std::size_t(kTargetRate) * kSeconds + 1024);
    for (auto _ : state) {
        out.clear();
        auto resampler = MonoResampler::create(kChannels, kRate, kTargetRate);
        if (!resampler) {
            state.SkipWithError("no resampler");
            return;
        }
        const std::span<const float> all(input);
        for (std::size_t at = 0; at < all.size(); at += kBlockFrames * kChannels)
            resampler->push(all.subspan(at, std::min(kBlockFrames * kChannels, all.size() - at)), out);
        resampler->finish(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixAndResampleMinuteOf44k1Stereo)->Unit(benchmark::kMillisecond);

// The whole reading of a file the page cache holds: open, decode, mix, resample.
void readMinuteFile(benchmark::State& state, int format, const char* extension)
{
    const MinuteFile file(format, extension);
    for (auto _ : state) {
        auto samples = readMonoAudioFile(file.path(), kTargetRate, INT_MAX);
        if (!samples) {
            state.SkipWithError("the file could not be read");
            return;
        }
        benchmark::DoNotOptimize(samples.value().data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}

void BM_ReadMinuteOf44k1Stereo16BitWav(benchmark::State& state)
{
    readMinuteFile(state, SF_FORMAT_WAV | SF_FORMAT_PCM_16, ".wav");
}
BENCHMARK(BM_ReadMinuteOf44k1Stereo16BitWav)->Unit(benchmark::kMillisecond);

void BM_ReadMinuteOf44k1StereoFlac(benchmark::State& state)
{
    readMinuteFile(state, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, ".flac");
}
BENCHMARK(BM_ReadMinuteOf44k1StereoFlac)->Unit(benchmark::kMillisecond);

} // namespace
