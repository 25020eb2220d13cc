#!/usr/bin/env bash
# Takes the app's screenshots (the screenshot tests, under a private X server and D-Bus session)
# and copies the ones the AppStream metadata names into resources/screenshots/. Publish those
# at $TREVOLIN_SITE_ORIGIN/screenshots/ with each release.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
"$root/scripts/install-deps.sh" test
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target trevolin trevolin_webkit_tests
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" \
  "$build/tests/trevolin_webkit_tests" --gtest_filter='Devices/ScreenshotTest.*'
mkdir -p "$root/resources/screenshots"
cp "$build/screenshots/desktop-light-en.png" "$root/resources/screenshots/desktop.png"
cp "$build/screenshots/phone-dark-en.png" "$root/resources/screenshots/phone.png"
ls -l "$root/resources/screenshots"
