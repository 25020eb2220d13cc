#!/usr/bin/env bash
# Runs every fuzz target (or those named) for longer than the test command does, in the
# sanitizer build, keeping each one's grown corpus under build-sanitize/corpus/. A crash or a
# failed property stops that target and prints its input; add it to fuzz/corpus/<target>/ and
# fix the fault.
#   scripts/fuzz.sh [SECONDS] [TARGET...]     (default 300 s each, every target)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-sanitize"
seconds="${1:-300}"
shift || true
"$root/scripts/install-deps.sh" test
source "$root/scripts/sanitizers.sh"
configure_sanitizer_build "$build" "$address_flags" -DTREVOLIN_FUZZ=ON >/dev/null
cmake --build "$build"
targets=("$@")
if ((${#targets[@]} == 0)); then
  for corpus in "$root"/fuzz/corpus/*/; do targets+=("$(basename "$corpus")"); done
fi
status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  cp -rn "$root/fuzz/corpus/$target/." "$corpus/"
  echo "== $target for $seconds s"
  "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/corpus/$target-" "$corpus" 2>&1 |
    grep -E "^(stat::number_of_executed_units|property failed|==[0-9]+==ERROR|SUMMARY)" || true
  if compgen -G "$build/corpus/$target-crash-*" >/dev/null; then status=1; fi
done
exit "$status"
