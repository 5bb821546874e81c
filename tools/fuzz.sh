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
# Only the fuzzers and their written seed corpora; the rest of the tree is not needed.
targets=$(cmake --build build-fuzz --target help | grep -oE '^[a-z0-9_]+_fuzzer(_corpus)?' | sort -u)
cmake --build build-fuzz -j "$(nproc)" --target $targets

status=0
for target in $(find build-fuzz -name '*_fuzzer' -type f -executable | sort); do
  name=$(basename "$target")
  part=${name%%_*}
  corpus="build-fuzz/corpus/$name"
  mkdir -p "$corpus" "build-fuzz/findings/$name"
  seeds=()
  for dir in "fuzz/$part/corpus" build-fuzz/fuzz/"$part"/*corpus; do
    [ -d "$dir" ] && seeds+=("$dir")
  done
  options=(-max_total_time="$seconds" -artifact_prefix="build-fuzz/findings/$name/")
  # Whole model files are megabytes long, so the loader's fuzzer needs room for them.
  [ "$part" = whisper ] && options+=(-max_len=9000000 -rss_limit_mb=4096 -timeout=60)
  for dict in fuzz/"$part"/*.dict; do
    [ -f "$dict" ] && options+=(-dict="$dict")
  done
  echo "== $name for ${seconds}s"
  "$target" "${options[@]}" "$corpus" "${seeds[@]}" || status=1
done
exit $status
