#!/usr/bin/env bash
# The web code's checks, with the tools pinned in sdk/check/package-lock.json, installed under
# WORK (the build directory; nothing is written to the tree):
#   scripts/check-web.sh WORK types    tsc checks sdk/js/index.d.ts (strict) and the sample app
#                                      against it
#   scripts/check-web.sh WORK package  npm pack --dry-run of the client module lists its files only
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$1"
mkdir -p "$work"

case "$2" in
  types)
    tools="$work/web-checks"
    mkdir -p "$tools"
    cp "$root/sdk/check/package.json" "$root/sdk/check/package-lock.json" "$tools/"
    if ! cmp -s "$tools/package-lock.json" "$tools/node_modules/.package-lock.json.installed" 2>/dev/null; then
      (cd "$tools" && npm ci --no-audit --no-fund --loglevel=error)
      cp "$tools/package-lock.json" "$tools/node_modules/.package-lock.json.installed"
    fi
    node "$tools/node_modules/typescript/bin/tsc" --version
    # The types on their own, as strictly as a TypeScript app would compile against them.
    node "$tools/node_modules/typescript/bin/tsc" --noEmit --strict --lib ES2022,DOM --pretty false \
      "$root/sdk/js/index.d.ts"
    node "$tools/node_modules/typescript/bin/tsc" -p "$root/sdk/check/tsconfig.json" --pretty false
    echo "the sample app type-checks against the client module's types"
    ;;
  package)
    listed="$(cd "$root/sdk/js" && npm pack --dry-run --json --cache "$work/npm-cache" 2>/dev/null |
      node -e 'let t = ""; process.stdin.on("data", d => t += d).on("end", () =>
        console.log(JSON.parse(t)[0].files.map(f => f.path).sort().join(" ")))')"
    expected="README.md index.d.ts index.js package.json"
    echo "npm pack lists: $listed"
    [[ "$listed" == "$expected" ]] || { echo "expected: $expected" >&2; exit 1; }
    ;;
  *)
    echo "usage: $0 WORK types|package" >&2
    exit 2
    ;;
esac
