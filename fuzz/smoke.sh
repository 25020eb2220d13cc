#!/usr/bin/env bash
# Runs a fuzz target for a while on a scratch copy of its seed corpus and reports how many
# inputs it tried. A crash or failed property leaves its input in the scratch folder's crash
# file, printed here; turn it into a regression case.
#   smoke.sh TARGET CORPUS SECONDS
set -euo pipefail
target="$1" corpus="$2" seconds="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
cp -r "$corpus"/. "$work/corpus/"
status=0
"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work/corpus" >"$work/log" 2>&1 || status=$?
runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")"
echo "$(basename "$target"): ${runs:-?} inputs in ${seconds} s"
if ((status != 0)); then
  tail -40 "$work/log"
  for crash in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
    [[ -f "$crash" ]] && { echo "input ${crash##*/} (base64):"; base64 -w0 "$crash"; echo; }
  done
fi
exit "$status"
