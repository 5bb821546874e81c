#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all, or those matching a filter.
#   tools/bench.sh [BENCHMARK_FILTER_REGEX]
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"
for bench in build/bin/*bench*; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench" --benchmark_filter="${1:-.}"
done
