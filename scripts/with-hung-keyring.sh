#!/usr/bin/env bash
# Inside a private D-Bus session (for tests): the Secret Service's name belongs to a program
# that takes every call and never answers (HUNG_SERVICE, a hung keyring daemon); then runs the
# command.
set -euo pipefail
"$HUNG_SERVICE" &
service=$!
trap 'kill "$service" 2>/dev/null || true' EXIT
timeout 10 gdbus wait --session org.freedesktop.secrets
"$@"
