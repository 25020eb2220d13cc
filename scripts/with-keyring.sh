#!/usr/bin/env bash
# Inside a private D-Bus session: starts a gnome-keyring-daemon with an unlocked login keyring
# (a throw-away password, kept under $XDG_DATA_HOME), then runs the given command.
set -euo pipefail
# The login keyring (unlocked below) is the default collection.
keyrings="${XDG_DATA_HOME:-$HOME/.local/share}/keyrings"
mkdir -p "$keyrings"
[[ -f "$keyrings/default" ]] || printf 'login' > "$keyrings/default"
eval "$(printf 'trevolin-test' | gnome-keyring-daemon --unlock --components=secrets --daemonize)"
export GNOME_KEYRING_CONTROL
exec "$@"
