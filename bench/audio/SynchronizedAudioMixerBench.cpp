#include "bench/audio/AllocationCounter.h"

#include "engine/audio/SynchronizedAudioMixer.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace quillvane;

namespace {

constexpr std::int64_t blockSamples = 160;  // 10 ms at 16 kHz
constexpr std::int64_t blocksPerRun = 6000; // one minute

// Two 16 kHz sources delivering 10 ms blocks in turn, as the system-audio input does.
// x_realtime is seconds of mixed audio per second of processing.
void BM_MixerTwoSourcesIn10msBlocks(benchmark::State& state)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(-0.5f, 0.5f);
    std::vector<float> system(blockSamples);
    std::vector<float> microphone(blockSamples);
    for (std::size_t i = 0; i < system.size(); ++i) {
        system[i] = level(random);
        microphone[i] = level(random);
    }
    std::int64_t mixed = 0;
    std::int64_t allocations = 0;
    for (auto _ : state) {
        SynchronizedAudioMixer mixer;
        const std::int64_t before = bench::allocationCount();
        for (std::int64_t i = 0; i < blocksPerRun; ++i) {
            const std::int64_t start = 32000 + i * blockSamples;
            const auto fromSystem = mixer.append(system, start, SynchronizedAudioMixer::Source::system);
            const auto fromMicrophone =
                mixer.append(microphone, start, SynchronizedAudioMixer::Source::microphone);
            if (!fromSystem || !fromMicrophone) {
                state.SkipWithError("mixer refused in-sync sources");
                return;
            }
            benchmark::DoNotOptimize(fromMicrophone.value().data());
        }
        allocations += bench::allocationCount() - before;
        mixed += mixer.emittedSamples();
    }
    state.SetItemsProcessed(mixed);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(mixed) / 16000.0, benchmark::Counter::kIsRate);
    state.counters["allocations_per_10ms"] =
        static_cast<double>(allocations) / static_cast<double>(mixed / blockSamples);
}
BENCHMARK(BM_MixerTwoSourcesIn10msBlocks)->Unit(benchmark::kMillisecond);

} // namespace
