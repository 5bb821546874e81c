#!/usr/bin/env bash
# Builds Quillvane, with all set-up, and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target quillvane
exec build/bin/quillvane "$@"
