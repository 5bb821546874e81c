#!/usr/bin/env bash
# Builds everything and runs every test, with all set-up, on a fresh Debian 12 machine:
# the Release build's full suite under real desktop services, then the unit and slow tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer, with the long-form recording's
# integration and end-to-end tests; then the Debian package, installed and removed in a
# clean Debian 12 root (QUILLVANE_SKIP_PACKAGE=1 leaves it out).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
bash tools/install-deps.sh

# Builds go through the compiler cache: the package's build reuses the test build's
# objects, and a second run on the same machine rebuilds little.
export CCACHE_BASEDIR=$PWD
export QUILLVANE_CMAKE_ARGS="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
# Test endpoints on: the application's crash-report test points it at a local server.
# shellcheck disable=SC2086
cmake -S . -B build -G Ninja $QUILLVANE_CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DQUILLVANE_TEST_ENDPOINTS=ON
cmake --build build -j "$jobs"
tools/with-test-services.sh ctest --test-dir build --output-on-failure -j "$jobs" -LE browsers
# Firefox and Chromium start slowly and unevenly on a loaded machine, outside our code's
# control: a failed browser case is run once more before it counts as failed.
tools/with-test-services.sh ctest --test-dir build --output-on-failure -j "$jobs" -L browsers --repeat until-pass:2

if [ "${QUILLVANE_SKIP_SANITIZERS:-0}" != 1 ]; then
  # shellcheck disable=SC2086
  cmake -S . -B build-asan -G Ninja $QUILLVANE_CMAKE_ARGS -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLVANE_SANITIZE=ON \
        -DQUILLVANE_BUILD_BENCHMARKS=OFF
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1 tools/with-test-services.sh \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -L 'unit|slow'
  # Long-form recording against the real audio server, system bus and keyring as well.
  ASAN_OPTIONS=detect_leaks=1 tools/with-test-services.sh \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -R 'LogindSleepNotifierTest|LongFormRecordingTest'
fi

if [ "${QUILLVANE_SKIP_PACKAGE:-0}" != 1 ]; then
  tools/test-package.sh "$(tools/package-deb.sh | tail -n 1)"
fi
