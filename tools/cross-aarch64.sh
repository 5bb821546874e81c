#!/usr/bin/env bash
# Cross-compiles the speech engine for 64-bit Arm (Debian's aarch64 cross
# compiler, GoogleTest for arm64 through multiarch) and runs its model-loader,
# kernel-choice and product tests under qemu-user, so that a change that
# breaks the engine off x86, or its NEON kernels, shows at once. (The whole
# forward pass on the plain kernels is checked natively, by the
# reference-forward test run with QUILLVANE_PLAIN_KERNELS=1.) Expects the
# native build in build/ (for the model writer); tools/test.sh makes it.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++-aarch64-linux-gnu libgtest-dev:arm64 qemu-user)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $sudo dpkg --add-architecture arm64
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake --build build --target whisper_test_models
cmake -S tools/cross-aarch64 -B build-aarch64 -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/tools/cross-aarch64/toolchain.cmake" \
  -DQVW_TEST_MODEL_DIR="$PWD/build/tests/engine/whisper/models"
cmake --build build-aarch64 -j "$(nproc)"
file build-aarch64/whisper_cross_test | grep -q 'ARM aarch64'
qemu-aarch64 -L /usr/aarch64-linux-gnu build-aarch64/whisper_cross_test
