#!/usr/bin/env bash
# Inside a private D-Bus session (for tests): starts a gnome-keyring-daemon whose login keyring
# is locked, in a throw-away data folder, with no prompter to unlock it; then runs the command.
set -euo pipefail
data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
export XDG_DATA_HOME="$data"
mkdir -p "$data/keyrings"
printf 'login' > "$data/keyrings/default"
# Its prompts go to a prompter that is not there (not the desktop's, which the bus would start
# on the display and which would wait for a person), so every unlock is refused at once.
eval "$(printf 'locked-test' | GNOME_KEYRING_TEST_PROMPTER=org.trevolin.NoPrompter \
  gnome-keyring-daemon --unlock --components=secrets --daemonize)"
export GNOME_KEYRING_CONTROL
gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
  --method org.freedesktop.Secret.Service.Lock "['/org/freedesktop/secrets/collection/login']" \
  >/dev/null
"$@"
