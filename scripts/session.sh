# Shared by scripts/test.sh and scripts/views-property.sh (sourced).

# session_folders BUILD: the XDG folders of a private session, under the build directory (cwd).
session_folders() {
  export XDG_CONFIG_HOME="$1/xdg/config" XDG_DATA_HOME="$1/xdg/data" \
    XDG_CACHE_HOME="$1/xdg/cache" XDG_RUNTIME_DIR="$1/xdg/runtime"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  cd "$1"
}

# in_session BUILD COMMAND...: runs a command in a private session: X server, D-Bus, keyring and
# XDG folders of its own under the build directory; nothing of the caller's leaks in.
in_session() {
  # Absolute: the XDG folders below are used from inside the build folder (WebKit's D-Bus proxy
  # cannot bind under a relative runtime folder).
  local build
  build="$(cd "$1" && pwd)"
  shift
  (
    unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
    session_folders "$build"
    dbus-run-session -- "$root/scripts/with-keyring.sh" \
      xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
  )
}

# in_wayland_session BUILD COMMAND...: as in_session, with a headless Wayland compositor in place
# of the X server: mutter with one virtual monitor (TREVOLIN_WAYLAND_SIZE, 1920x1080 as the X
# server's screen by default) and no X server at all, so nothing can fall back to X. Its seat gets
# a keyboard from the build's tests/trevolin_wayland_seat, without which no window is ever active,
# and a touchscreen where PipeWire is installed (its touch points are given on a screen cast).
in_wayland_session() {
  local build
  build="$(cd "$1" && pwd)"
  shift
  local seat="$build/tests/trevolin_wayland_seat"
  if ! command -v mutter >/dev/null; then
    echo "in_wayland_session: mutter is not installed" >&2
    return 1
  fi
  if [[ ! -x "$seat" ]]; then
    echo "in_wayland_session: build $seat first" >&2
    return 1
  fi
  (
    unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
    session_folders "$build"
    # mutter serves its display configuration and remote desktop (the seat's keyboard) on the
    # session bus, so it starts inside the private one.
    dbus-run-session -- "$root/scripts/with-keyring.sh" \
      bash "$root/scripts/session.sh" with_pipewire with_mutter \
      "${TREVOLIN_WAYLAND_SIZE:-1920x1080}" "$seat" "$@"
  )
}

# with_pipewire COMMAND...: runs a command with a PipeWire daemon of its own in the runtime folder
# it is given (mutter's screen casts go there), and ends the daemon after. Without PipeWire the
# command runs alone.
with_pipewire() {
  if ! command -v pipewire >/dev/null; then
    "$@"
    return
  fi
  local socket="$XDG_RUNTIME_DIR/pipewire-0"
  rm -f "$socket" "$socket.lock"
  pipewire >"$PWD/pipewire.log" 2>&1 &
  local daemon=$!
  local tries=0
  until [[ -S "$socket" ]] || ! kill -0 "$daemon" 2>/dev/null || ((++tries > 100)); do
    sleep 0.05
  done
  [[ -S "$socket" ]] || echo "pipewire did not start (see $PWD/pipewire.log)" >&2
  local status=0
  "$@" || status=$?
  stop_daemon "$daemon"
  return "$status"
}

# with_mutter SIZE COMMAND...: runs a command on a headless mutter of its own, in the D-Bus session
# and the runtime folder it is given, and ends the compositor after. It needs no seat, logind or
# GPU (it draws with its surfaceless software renderer), so it runs as root in a container too.
with_mutter() {
  local size="$1" display="wayland-trevolin" log="$PWD/mutter.log"
  shift
  rm -f "$XDG_RUNTIME_DIR/$display" "$XDG_RUNTIME_DIR/$display.lock"
  mutter --headless --wayland --no-x11 --virtual-monitor "$size" --wayland-display="$display" \
    >"$log" 2>&1 &
  local compositor=$!
  local tries=0
  until [[ -S "$XDG_RUNTIME_DIR/$display" ]]; do
    if ! kill -0 "$compositor" 2>/dev/null || ((++tries > 300)); then
      echo "mutter did not start (see $log):" >&2
      tail -20 "$log" >&2
      kill "$compositor" 2>/dev/null || true
      return 1
    fi
    sleep 0.1
  done
  local status=0
  WAYLAND_DISPLAY="$display" GDK_BACKEND=wayland "$@" || status=$?
  stop_daemon "$compositor"
  return "$status"
}

# stop_daemon PID: asks a daemon this shell started to end, and ends it if it has not within
# 10 s (once, after a run of WebKit tests, mutter went on spinning after SIGTERM).
stop_daemon() {
  local daemon="$1"
  kill "$daemon" 2>/dev/null || return 0
  (sleep 10 && kill -KILL "$daemon") </dev/null >/dev/null 2>&1 &
  local killer=$!
  wait "$daemon" 2>/dev/null || true
  kill "$killer" 2>/dev/null || true
}

# Run as a program (in_wayland_session does, inside the private bus): `session.sh FUNCTION ARGS...`.
if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  set -euo pipefail
  "$@"
fi
