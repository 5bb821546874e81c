#include "bench/audio/AllocationCounter.h"

#include "engine/audio/AudioLevelHistory.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace quillvane;

namespace {

// 100 ms blocks, as the long-form stream delivers them; each completes two windows.
void BM_LevelHistory100msBlocks(benchmark::State& state)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> level(-0.3f, 0.3f);
    std::vector<float> block(1600);
    for (float& sample : block) {
        sample = level(random);
    }
    AudioLevelHistory history;
    std::int64_t allocations = 0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        const std::int64_t before = bench::allocationCount();
        history.append(block);
        allocations += bench::allocationCount() - before;
        benchmark::DoNotOptimize(history.levels().data());
        ++blocks;
    }
    state.SetItemsProcessed(blocks * static_cast<std::int64_t>(block.size()));
    state.counters["allocations_per_block"] =
        static_cast<double>(allocations) / static_cast<double>(blocks);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(blocks) * 0.1, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LevelHistory100msBlocks);

} // namespace
