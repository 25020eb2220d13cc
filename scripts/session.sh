# Shared by scripts/test.sh and scripts/views-property.sh (sourced).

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
    export XDG_CONFIG_HOME="$build/xdg/config" XDG_DATA_HOME="$build/xdg/data" \
      XDG_CACHE_HOME="$build/xdg/cache" XDG_RUNTIME_DIR="$build/xdg/runtime"
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    cd "$build"
    dbus-run-session -- "$root/scripts/with-keyring.sh" \
      xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
  )
}
