#include "bench/audio/AllocationCounter.h"

#include "engine/audio/LongFormAudioChunker.h"

#include <benchmark/benchmark.h>

using namespace quillvane;

namespace {

enum class RecognitionError { engineFailed };

constexpr std::int64_t blockSamples = 1600;  // 100 ms
constexpr std::int64_t blocksInTenMinutes = 6000;

// Ten minutes of audio in 100 ms blocks into a 20-second chunker whose consumer takes
// each chunk at once. Counts the allocations made after construction and how many of
// them there are per chunk handed out.
void BM_ChunkerTenMinutesIn100msBlocks(benchmark::State& state)
{
    const std::vector<float> block(blockSamples, 0.1f);
    std::int64_t allocations = 0;
    std::int64_t chunks = 0;
    std::int64_t iterations = 0;
    for (auto _ : state) {
        auto chunker = LongFormAudioChunker::create(20.0).value();
        const auto consumer =
            [&chunks](WhisperAudioChunk chunk) -> QCoro::Task<std::optional<RecognitionError>> {
            benchmark::DoNotOptimize(chunk.samples.data());
            ++chunks;
            co_return std::nullopt;
        };
        auto recording = [&]() -> QCoro::Task<> {
            const std::int64_t before = bench::allocationCount();
            for (std::int64_t i = 0; i < blocksInTenMinutes; ++i) {
                if (co_await chunker.append(block, consumer)) {
                    state.SkipWithError("append failed");
                    co_return;
                }
            }
            allocations += bench::allocationCount() - before;
        };
        auto task = recording();
        if (!task.isReady()) {
            state.SkipWithError("a consumer that never suspends left the recording waiting");
        }
        ++iterations;
    }
    state.counters["chunks_per_run"] = static_cast<double>(chunks) / static_cast<double>(iterations);
    state.counters["allocations_per_run"] =
        static_cast<double>(allocations) / static_cast<double>(iterations);
    state.counters["allocations_per_chunk"] =
        chunks == 0 ? 0.0 : static_cast<double>(allocations) / static_cast<double>(chunks);
    state.counters["x_realtime"] = benchmark::Counter(600.0 * static_cast<double>(iterations),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChunkerTenMinutesIn100msBlocks)->Unit(benchmark::kMillisecond);

// The same blocks into a chunker too long to fill: the steady state between chunks.
void BM_ChunkerAppendWithoutEmission(benchmark::State& state)
{
    const std::vector<float> block(blockSamples, 0.1f);
    const auto consumer = [](WhisperAudioChunk) -> QCoro::Task<std::optional<RecognitionError>> {
        co_return std::nullopt;
    };
    std::int64_t allocations = 0;
    std::int64_t appends = 0;
    auto chunker = LongFormAudioChunker::create(60.0).value();
    auto recording = [&]() -> QCoro::Task<> {
        for (auto _ : state) {
            const auto buffered = static_cast<std::int64_t>(chunker.bufferedSamples().size());
            if (buffered + blockSamples >= chunker.chunkSampleCount()) {
                state.PauseTiming();
                chunker = LongFormAudioChunker::create(60.0).value();
                state.ResumeTiming();
            }
            const std::int64_t before = bench::allocationCount();
            if (co_await chunker.append(block, consumer)) {
                state.SkipWithError("append failed");
                co_return;
            }
            allocations += bench::allocationCount() - before;
            ++appends;
        }
    };
    auto task = recording();
    state.counters["allocations_per_append"] =
        static_cast<double>(allocations) / static_cast<double>(appends);
    state.SetItemsProcessed(appends * blockSamples);
}
BENCHMARK(BM_ChunkerAppendWithoutEmission);

} // namespace
