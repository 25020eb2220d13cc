#!/usr/bin/env bash
# Runs a command on a D-Bus session of its own inside the test session, with a runtime folder of
# its own: what it starts there (the accessibility bus, a keyring) puts its sockets in that
# folder, not over the outer session's. The accessibility bus's socket has a fixed name there, and
# a second launcher would take it over and remove it as it ends, leaving every later app of the
# outer session unread by screen readers. The display stays the outer one.
#   scripts/with-own-bus.sh COMMAND...
set -euo pipefail
outer="${XDG_RUNTIME_DIR:?needs a runtime folder}"
XDG_RUNTIME_DIR="$(mktemp -d "$outer/bus.XXXXXX")"
export XDG_RUNTIME_DIR
# The compositor's socket where clients look for it (WebKit's sandbox binds it from there).
if [[ -n "${WAYLAND_DISPLAY:-}" && "$WAYLAND_DISPLAY" != /* ]]; then
  ln -s "$outer/$WAYLAND_DISPLAY" "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
fi
status=0
dbus-run-session -- "$@" || status=$?
rm -rf "$XDG_RUNTIME_DIR"
exit "$status"
