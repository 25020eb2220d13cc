#!/usr/bin/env bash
# Runs the views' property test (random accepted states, sheet requests and preferences on the
# real chrome and sheets, GTK drawing with its default renderer) for longer than the test
# command does, in a release build of its own (build-property/). A failure names its seed:
# run that seed again to see it, then make it a test case and fix the fault.
#   scripts/views-property.sh [SECONDS] [SEED]     (default 600 s from seed 1)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-property"
source "$root/scripts/session.sh"
"$root/scripts/install-deps.sh" test
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target trevolin_gtk_tests
TREVOLIN_VIEWS_SECONDS="${1:-600}" TREVOLIN_VIEWS_SEED="${2:-1}" \
  in_session "$build" "$build/tests/trevolin_gtk_tests" --gtest_filter='ViewsPropertyTest.*'
