#!/usr/bin/env bash
# Builds the shell and starts it with its bundled web application.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh" build
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTREVOLIN_BUILD_TESTS=OFF -DTREVOLIN_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build"
exec "$root/build/src/trevolin" "$@"
