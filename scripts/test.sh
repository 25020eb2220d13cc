#!/usr/bin/env bash
# Installs what the tests need and runs every stage in fresh build directories, each under a
# private X server and D-Bus session (with its own keyring), ending with each stage's CTest
# summary and the time it took:
#   1. the release build with warnings as errors, the code checks, every test (drawing with GL);
#      then its GTK and WebKit tests again on Wayland, under a headless mutter ("wayland");
#   2. the ASan + UBSan build (clang): every test, including the programs the tests start,
#      with sanitizer reports collected and checked, and each fuzz target for a short while;
#   3. the TSan build (clang): the logic and adapter tests that do not load WebKit;
#   4. stage 1 again on Debian 13, in a fresh root with the install step run in it.
# TREVOLIN_STAGES="1 2 3 4" picks stages (all by default).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/sanitizers.sh"
source "$root/scripts/session.sh"
stages="${TREVOLIN_STAGES:-1 2 3 4}"
"$root/scripts/install-deps.sh" test

# A locale with a decimal comma, so tests can show that number parsing ignores it.
if ! locale -a 2>/dev/null | grep -qi '^ru_RU\.utf-\?8$'; then
  if [[ $(id -u) -eq 0 ]]; then localedef -i ru_RU -f UTF-8 ru_RU.UTF-8 || true; fi
fi

declare -A took result
# A stage runs as an `if` condition, where `set -e` does not stop it: each step that can fail
# returns its status itself.
run_stage() {
  local name="$1"
  shift
  local start=$SECONDS
  echo "=== stage: $name"
  if "$@"; then result[$name]=passed; else result[$name]=FAILED; fi
  took[$name]=$((SECONDS - start))
  echo "=== stage: $name ${result[$name]} in ${took[$name]} s"
}

release() {
  local build="$root/build-test"
  rm -rf "$build"
  # Configured for /usr like the package, which one test builds from this tree and installs.
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVOLIN_WERROR=ON \
    -DCMAKE_INSTALL_PREFIX=/usr || return
  cmake --build "$build" || return
  "$root/scripts/check-code.sh" "$build" || return
  # The app draws with GL as on a machine with a GPU: on Xvfb's software OpenGL it would choose
  # cairo, which the sanitizer stage runs. GTK 4.14 removed the GL renderer of GTK 4.8 ("gl") and
  # warns at the name: its successor is "ngl".
  local gl=gl
  if pkg-config --atleast-version=4.14 gtk4; then gl=ngl; fi
  GSK_RENDERER=$gl in_session "$build" ctest --output-on-failure --timeout 300 -j"$(nproc)"
}

# The GTK and WebKit tests again on the release stage's build, on Wayland as phones and current
# desktops run the app: a headless mutter (scripts/session.sh) and no X server, drawing with GL as
# above. The cases that need a window manager (the focus given back, maximising) run only here.
# Its screenshots go to build-test/screenshots-wayland, beside the X server's.
wayland() {
  local build="$root/build-test" status=0
  local gl=gl
  if pkg-config --atleast-version=4.14 gtk4; then gl=ngl; fi
  rm -rf "$build/screenshots-wayland" "$build/screenshots-x11"
  if [[ -d "$build/screenshots" ]]; then mv "$build/screenshots" "$build/screenshots-x11"; fi
  GSK_RENDERER=$gl in_wayland_session "$build" \
    ctest --output-on-failure --timeout 300 -j"$(nproc)" -L webkit || status=$?
  # The GTK tests one at a time: the window of a test beside would take the keyboard focus, and
  # GTK 4.8 on Wayland then holds a window at the size the compositor named last, which the
  # views' harness (ChromeHarness::show) does not ask for again when it resizes.
  GSK_RENDERER=$gl in_wayland_session "$build" \
    ctest --output-on-failure --timeout 300 -j1 -L gtk || status=$?
  if [[ -d "$build/screenshots" ]]; then mv "$build/screenshots" "$build/screenshots-wayland"; fi
  if [[ -d "$build/screenshots-x11" ]]; then mv "$build/screenshots-x11" "$build/screenshots"; fi
  return "$status"
}

# Sanitizer reports of every process go to files under the build; any file there fails the stage.
sanitizer_build() {
  rm -rf "$1"
  configure_sanitizer_build "$@"
}
# A report is a finding (an ASan/LSan error, a UBSan runtime error, a TSan warning); a file that
# holds only LSan's note that a thread was exiting while it looked ("False leaks are possible")
# is shown but fails nothing.
check_reports() {
  local reports="$1" found=0
  compgen -G "$reports/*" >/dev/null || return 0
  echo "sanitizer reports:"
  for report in "$reports"/*; do
    echo "--- ${report##*/}"
    head -60 "$report"
    if grep -qE "ERROR: |runtime error|WARNING: ThreadSanitizer" "$report"; then found=1; fi
  done
  return "$found"
}

address() {
  local build="$root/build-sanitize" reports="$root/build-sanitize/reports"
  sanitizer_build "$build" "$address_flags" -DTREVOLIN_FUZZ=ON || return
  cmake --build "$build" || return
  mkdir -p "$reports"
  local status=0
  # Leak checking is on but for the GTK and WebKit test processes (see webkit_main.cpp).
  # GTK draws with cairo here: the same widgets and code of ours, without software GL under
  # ASan, which made the GTK and WebKit tests take twice as long (the release stage keeps GL).
  GSK_RENDERER=cairo ASAN_OPTIONS="log_path=$reports/asan" \
    UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1" \
    in_session "$build" ctest --output-on-failure --timeout 600 -j"$(nproc)" || status=$?
  echo "fuzz smoke (inputs tried per target):"
  grep -h "_fuzz: .* inputs in" "$build/Testing/Temporary/LastTest.log" | sed 's/^/  /' || true
  check_reports "$reports" || status=1
  return "$status"
}

thread() {
  local build="$root/build-tsan" reports="$root/build-tsan/reports"
  sanitizer_build "$build" "$thread_flags" || return
  cmake --build "$build" --target trevolin_tests || return
  mkdir -p "$reports"
  local status=0
  TSAN_OPTIONS="log_path=$reports/tsan:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp" \
    in_session "$build" ctest --output-on-failure --timeout 600 -j"$(nproc)" -L logic || status=$?
  check_reports "$reports" || status=1
  return "$status"
}

# Debian 13 (GTK 4.18, libadwaita 1.7, WebKitGTK 2.52, g++ 14), what phones run: a fresh minimal
# root made from Debian's packages, the project's own install step in it and then the release
# stage, so a package the install step forgets fails here (scripts/debian13.sh).
debian13() {
  if [[ $(id -u) -ne 0 ]]; then
    echo "the Debian 13 stage needs root (it makes a root file system): skipped"
    return 0
  fi
  "$root/scripts/debian13.sh"
}

for stage in $stages; do
  case "$stage" in
    1) run_stage release release; run_stage wayland wayland ;;
    2) run_stage "asan+ubsan+fuzz" address ;;
    3) run_stage tsan thread ;;
    4) run_stage "debian 13" debian13 ;;
  esac
done

echo
echo "Stages:"
status=0
for name in release wayland "asan+ubsan+fuzz" tsan "debian 13"; do
  [[ -n "${result[$name]:-}" ]] || continue
  printf '  %-16s %-7s %5d s\n' "$name" "${result[$name]}" "${took[$name]}"
  [[ "${result[$name]}" == passed ]] || status=1
done
exit "$status"
