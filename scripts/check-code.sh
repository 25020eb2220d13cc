#!/usr/bin/env bash
# The code checks of the test command: clang-format (the project's .clang-format) and clang-tidy
# (the checks chosen in .clang-tidy) over every C++ file; any finding fails.
#   scripts/check-code.sh BUILD_DIR   (a configured build with compile_commands.json)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:?usage: check-code.sh BUILD_DIR}"
cd "$root"
mapfile -t files < <(git ls-files '*.h' '*.cpp' 2>/dev/null || find src tests bench -name '*.h' -o -name '*.cpp')

echo "clang-format: ${#files[@]} files"
clang-format --dry-run --Werror "${files[@]}"

echo "clang-tidy: the sources of $build/compile_commands.json"
log="$build/clang-tidy.log"
if ! run-clang-tidy -quiet -extra-arg=-Wno-unknown-warning-option -p "$build" -j "$(nproc)" "$root/src/" "$root/tests/" "$root/bench/" "$root/sdk/" "$root/fuzz/" \
    >"$log" 2>&1 || grep -qE '(warning|error):' "$log"; then
  grep -E -A3 '(warning|error):' "$log" | sed 's/\x1b\[[0-9;]*m//g' | head -100
  echo "clang-tidy: findings above (whole log: $log)" >&2
  exit 1
fi
echo "clang-tidy: no findings"
