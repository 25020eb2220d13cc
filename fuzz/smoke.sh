#!/usr/bin/env bash
# Runs a fuzz target a fixed number of inputs from a fixed seed, on a scratch copy of its seed
# corpus: the same inputs every run, so the test command never fails by chance. Open-ended
# fuzzing is scripts/fuzz.sh. A crash or failed property leaves its input in the scratch
# folder's crash file, printed here; turn it into a seed and a regression case.
#   smoke.sh TARGET CORPUS RUNS
set -euo pipefail
target="$1" corpus="$2" runs="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
cp -r "$corpus"/. "$work/corpus/"
status=0
start=$SECONDS
"$target" -seed=1 -runs="$runs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work/corpus" >"$work/log" 2>&1 || status=$?
tried="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")"
echo "$(basename "$target"): ${tried:-?} inputs in $((SECONDS - start)) s (seed 1)"
if ((status != 0)); then
  tail -40 "$work/log"
  for crash in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
    [[ -f "$crash" ]] && { echo "input ${crash##*/} (base64):"; base64 -w0 "$crash"; echo; }
  done
fi
exit "$status"
