#!/usr/bin/env bash
# Builds the Debian package of Quillvane from this tree, with all set-up, on Debian 12:
#   tools/package-deb.sh            → build-package/quillvane_<version>_<arch>.deb
# then checks it with lintian, which must report no errors.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build-package -G Ninja ${QUILLVANE_CMAKE_ARGS:-} -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DQUILLVANE_PACKAGE=ON -DQUILLVANE_BUILD_TESTS=OFF -DQUILLVANE_BUILD_BENCHMARKS=OFF
cmake --build build-package -j "$(nproc)"
(cd build-package && cpack -G DEB)
package=$(ls build-package/quillvane_*.deb)
lintian --fail-on error "$package"
echo "$package"
