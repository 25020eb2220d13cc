#!/usr/bin/env bash
# The code checks of the test command: clang-format (the project's .clang-format) and clang-tidy
# (the checks chosen in .clang-tidy) over every C++ file; any finding fails.
#   scripts/check-code.sh BUILD_DIR   (a configured build with compile_commands.json)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:?usage: check-code.sh BUILD_DIR}"
cd "$root"

# One formatter on every machine. Releases of clang-format lay out the same style differently
# (each reads some constructs anew: a short lambda holding a braced list, `T name{}`), so the
# check names its release instead of taking whichever `clang-format` is installed; Debian 12 and
# 13 both package 19.1.7.
format=clang-format-19
if ! command -v "$format" >/dev/null; then
  echo "check-code.sh: $format is missing (scripts/install-deps.sh test installs it)" >&2
  exit 1
fi

# The C++ folders, listed from the file system so that a copy of the tree without .git checks
# the same files, and a file not yet committed is checked too.
folders=(src tests bench sdk fuzz)
mapfile -t files < <(find "${folders[@]}" \( -name '*.h' -o -name '*.cpp' \) -type f | sort)

echo "clang-format ($("$format" --version | grep -o '[0-9][0-9.]*' | head -1)): ${#files[@]} files"
"$format" --dry-run --Werror "${files[@]}"

echo "clang-tidy: the sources of $build/compile_commands.json"
log="$build/clang-tidy.log"
sources=()
for folder in "${folders[@]}"; do sources+=("$root/$folder/"); done
if ! run-clang-tidy -quiet -extra-arg=-Wno-unknown-warning-option -p "$build" -j "$(nproc)" "${sources[@]}" \
    >"$log" 2>&1 || grep -qE '(warning|error):' "$log"; then
  grep -E -A3 '(warning|error):' "$log" | sed 's/\x1b\[[0-9;]*m//g' | head -100
  echo "clang-tidy: findings above (whole log: $log)" >&2
  exit 1
fi
echo "clang-tidy: no findings"
