#!/usr/bin/env bash
# Builds the Debian package of the shell into build-package/ (a release build for /usr).
# Install it with: apt-get install ./build-package/trevolin_*.deb
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-package"
"$root/scripts/install-deps.sh" package
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DTREVOLIN_BUILD_TESTS=OFF -DTREVOLIN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"
(cd "$build" && cpack -G DEB)
ls "$build"/trevolin_*.deb
