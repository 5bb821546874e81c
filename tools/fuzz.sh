#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while.
#   tools/fuzz.sh [SECONDS_PER_TARGET]   (default 60)
# Findings are written to build-fuzz/findings/<target>/; the corpus grows in
# build-fuzz/corpus/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
bash tools/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLVANE_FUZZ=ON -DQUILLVANE_BUILD_TESTS=OFF -DQUILLVANE_BUILD_BENCHMARKS=OFF
cmake --build build-fuzz -j "$(nproc)"

status=0
for target in $(find build-fuzz/fuzz -mindepth 2 -maxdepth 2 -type f -executable | sort); do
  name=$(basename "$target")
  mkdir -p "build-fuzz/corpus/$name" "build-fuzz/findings/$name"
  echo "== $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -artifact_prefix="build-fuzz/findings/$name/" \
    "build-fuzz/corpus/$name" || status=1
done
exit $status
