#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all, or those matching a filter.
#   tools/bench.sh [BENCHMARK_FILTER_REGEX]
# With QUILLVANE_BENCH_SCALING=1 the whisper benchmark's load, encoder,
# per-token, whole-call and fallback cases run again on tiny-, base- and
# small-shaped models in F16, Q8_0 and Q5_0, for how the figures scale with
# the model and its precision.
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

# Each case in a process of its own, so that a call's peak memory is its own
# and not an earlier case's.
if [ "${QUILLVANE_BENCH_SCALING:-0}" = 1 ] && [ -x build/bin/whisper_bench ]; then
  cmake --build build --target whisper_bench_scaling_models
  for model in build/bench/whisper/{tiny,base,small}-{f16,q8_0,q5_0}.bin; do
    echo "== whisper_bench on $(basename "$model")"
    for case in 'BM_Load' 'BM_Encode30sWindow/1' 'BM_WindowProducts/0' 'BM_DecodeToken/1' 'BM_Transcribe11s' 'BM_FallbackOnNoise11s/1/5'; do
      QVW_BENCH_MODEL="$model" build/bin/whisper_bench --benchmark_filter="$case" | grep '^BM_'
    done
  done
fi
