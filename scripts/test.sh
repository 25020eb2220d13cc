#!/usr/bin/env bash
# Installs what the tests need, builds in a fresh directory and runs every test under a
# private X server and D-Bus session, ending with CTest's summary.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-test"
"$root/scripts/install-deps.sh" test

# A locale with a decimal comma, so tests can show that number parsing ignores it.
if ! locale -a 2>/dev/null | grep -qi '^ru_RU\.utf-\?8$'; then
  if [[ $(id -u) -eq 0 ]]; then localedef -i ru_RU -f UTF-8 ru_RU.UTF-8 || true; fi
fi

rm -rf "$build"
# Configured for /usr like the package, which one test builds from this tree and installs.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVOLIN_WERROR=ON \
  -DCMAKE_INSTALL_PREFIX=/usr
cmake --build "$build"
"$root/scripts/check-code.sh" "$build"

cd "$build"
# Tests that need a display or a session bus get private ones; nothing of the caller's leaks in.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export XDG_CONFIG_HOME="$build/xdg/config" XDG_DATA_HOME="$build/xdg/data" \
  XDG_CACHE_HOME="$build/xdg/cache" XDG_RUNTIME_DIR="$build/xdg/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
exec dbus-run-session -- "$root/scripts/with-keyring.sh" xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --output-on-failure --timeout 300 -j"$(nproc)"
