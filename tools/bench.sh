#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all, or those matching a filter.
#   tools/bench.sh [BENCHMARK_FILTER_REGEX]
# With QUILLVANE_BENCH_SCALING=1 the whisper benchmark runs again on tiny- and
# small-shaped models, for how the figures scale with the model.
set -euo pipefail
cd "$(dirname "$0")/.."

filter=${1:-.}
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"
# Under the test services: the insertion benchmark types into real GTK and Qt windows.
for bench in build/bin/*bench*; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  tools/with-test-services.sh "$bench" --benchmark_filter="$filter"
done

if [ "${QUILLVANE_BENCH_SCALING:-0}" = 1 ] && [ -x build/bin/whisper_bench ]; then
  cmake --build build --target whisper_bench_scaling_models
  for shape in tiny small; do
    echo "== whisper_bench on the $shape shape"
    QVW_BENCH_MODEL="build/bench/whisper/$shape-f16.bin" build/bin/whisper_bench --benchmark_filter="$filter"
  done
fi
