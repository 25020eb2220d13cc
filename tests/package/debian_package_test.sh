#!/usr/bin/env bash
# The Debian package end to end, on this machine: built by CPack from the build, installed with
# apt-get, the installed program started (it serves the bundled page from its data folder and
# the page answers over the bridge), a trevolin:// link opened through `gio open` with the
# installed desktop entry as the scheme's handler, the app launched from its desktop entry by
# D-Bus activation, and the package removed without leftovers. Lintian finds no error in it, and
# the program is hardened as Debian builds its own.
#   debian_package_test.sh BUILD_DIR
# Needs root and apt-get (it skips otherwise) and a display and session bus (CTest has them).
set -euo pipefail
build="$1"
skip() { echo "skipped: $*"; exit 77; }
[[ $(id -u) -eq 0 ]] || skip "installing a package needs root"
command -v apt-get >/dev/null || skip "no apt-get"
if dpkg-query -W -f='${Status}' trevolin 2>/dev/null | grep -q "install ok installed"; then
  skip "a trevolin package is installed here already; not replacing it"
fi

work="$(mktemp -d)"
app_pid=""
cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
  gapplication action com.kadrix.Trevolin quit 2>/dev/null || true
  if dpkg-query -W -f='${Status}' trevolin 2>/dev/null | grep -q "install ok installed"; then
    apt-get remove -y -qq trevolin >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; [[ -f "$work/app.log" ]] && sed 's/^/  app: /' "$work/app.log"; exit 1; }
# Waits up to 20 s for the command to succeed.
eventually() {
  for _ in $(seq 100); do "$@" && return 0; sleep 0.2; done
  return 1
}
logged() { grep -qF "$1" "$work/app.log"; }

# Build and look at the package.
prefix="$(cmake -L -N "$build" | sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p')"
[[ "$prefix" == /usr ]] || skip "the build is configured for $prefix; packages install into /usr"
(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb="$(ls "$work"/package/trevolin_*.deb)"
# What a packager's check says: no error (warnings and notes are printed for the log), and
# the program built with the distribution's hardening (lintian says so in notes).
lintian_status=0
lintian --fail-on error --display-info --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
  lintian_status=$?
sed 's/^/  lintian: /' "$work/lintian.log"
[[ $lintian_status -eq 0 ]] || fail "lintian finds errors in the package"
# (The encoder and the HTTP client's module make no libc call whose buffer's size the compiler
# knows, so lintian may find no fortified call there to tell they were built with fortification;
# they are built as the app is.)
! grep "hardening-no-" "$work/lintian.log" |
  grep -v "hardening-no-fortify-functions \[usr/libexec/trevolin/trevolin-encoder\]" |
  grep -qv "hardening-no-fortify-functions \[usr/lib/.*/trevolin/trevolin-http.so\]" ||
  fail "the program lacks the distribution's hardening"
# What it links, and what it loads unseen by dpkg-shlibdeps: the icons and their SVG loader.
depends="$(dpkg-deb -f "$deb" Depends)"
for library in libwebkitgtk-6.0-4 libadwaita-1-0 libavcodec libturbojpeg0 libdeflate0 libsecret-1-0 \
  libcurl4 adwaita-icon-theme librsvg2-common; do
  [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

# Install it as a user would.
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get install"; }
[[ -x /usr/bin/trevolin ]] || fail "no /usr/bin/trevolin"
[[ -x /usr/libexec/trevolin/trevolin-encoder ]] || fail "no /usr/libexec/trevolin/trevolin-encoder"
! ldd /usr/libexec/trevolin/trevolin-encoder | grep -q "not found" || fail "the encoder lacks libraries"
http_module="$(dpkg -L trevolin | grep '/trevolin/trevolin-http.so$' || true)"
[[ -n "$http_module" ]] || fail "no HTTP client module in the package"
! ldd "$http_module" | grep -q "not found" || fail "the HTTP client's module lacks libraries"
nm -D --defined-only "$http_module" | grep -qw trevolin_http_client_new ||
  fail "the HTTP client's module lacks its entry"
extension=/usr/libexec/trevolin/web-extension/libtrevolin-web-extension.so
[[ -f "$extension" ]] || fail "no $extension"
! ldd -r "$extension" 2>&1 | grep -qE "not found|undefined symbol" ||
  fail "the web process extension does not resolve"
desktop-file-validate /usr/share/applications/com.kadrix.Trevolin.desktop || fail "desktop entry"
appstreamcli validate --no-net /usr/share/metainfo/com.kadrix.Trevolin.metainfo.xml >/dev/null ||
  fail "metainfo"
[[ "$(/usr/bin/trevolin --version)" == "trevolin $(dpkg-deb -f "$deb" Version)" ]] ||
  fail "--version says $(/usr/bin/trevolin --version)"

# The installed program, with a home of its own; its debug log tells what crossed the bridge.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
  XDG_CACHE_HOME="$work/home/cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
G_MESSAGES_DEBUG=trevolin /usr/bin/trevolin >"$work/app.log" 2>&1 &
app_pid=$!
eventually logged "web application: /usr/share/trevolin/web" || fail "the bundled page did not load"
eventually logged "page asks: pluginLinksReady" || fail "the page did not answer over the bridge"

[[ "$(gio mime x-scheme-handler/trevolin | head -1)" == *"com.kadrix.Trevolin.desktop"* ]] ||
  fail "the desktop entry does not handle trevolin:// links"
gio open trevolin://plugins/builtin-demo || fail "gio open"
eventually logged "link: a plugin link" || fail "the link did not reach the app"
eventually logged "event to the page: kadrix-open-plugin" || fail "the page did not get the plugin"

# Quit through the app's own action on the bus; the page saves first, then the process ends.
gapplication action com.kadrix.Trevolin quit || fail "quit action"
eventually bash -c "! kill -0 $app_pid 2>/dev/null" || fail "the app did not quit"
app_pid=""

# Launched from its desktop entry, D-Bus starts it; it shows its window.
on_bus() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner com.kadrix.Trevolin | grep -q true
}
gio launch /usr/share/applications/com.kadrix.Trevolin.desktop || fail "gio launch"
eventually on_bus || fail "launching the desktop entry started no app"
eventually bash -c 'xwininfo -root -tree | grep -q "\"Trevolin\""' || fail "no Trevolin window"
gapplication action com.kadrix.Trevolin quit || fail "quit action after launch"
eventually bash -c '! gdbus call --session --dest org.freedesktop.DBus \
  --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner \
  com.kadrix.Trevolin | grep -q true' || fail "the launched app did not quit"

# Removed cleanly.
apt-get remove -y -qq trevolin >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get remove"; }
for path in /usr/bin/trevolin /usr/share/trevolin /usr/share/applications/com.kadrix.Trevolin.desktop \
  /usr/share/dbus-1/services/com.kadrix.Trevolin.service; do
  [[ ! -e "$path" ]] || fail "$path is left after removal"
done
echo "package $(basename "$deb"): installed, started, opened a link, launched, removed"
