#!/usr/bin/env bash
# Installs the Debian 12 packages the shell needs, skipping those already present.
#   scripts/install-deps.sh build   what building and running the app needs
#   scripts/install-deps.sh package what building the Debian package needs
#   scripts/install-deps.sh test    what building needs, plus what the test suite needs
set -euo pipefail

build_packages=(
  g++ cmake ninja-build pkg-config gettext
  nlohmann-json3-dev libexpected-dev libicu-dev libglib2.0-dev
  libgtk-4-dev libepoxy-dev libadwaita-1-dev libwebkitgtk-6.0-dev libjavascriptcoregtk-6.0-dev
  # Loaded at run time, not linked: the chrome's symbolic icons and the SVG image loader that
  # draws them (without it GTK draws each as its missing image, and says nothing). GStreamer's
  # base and good plugins come with WebKitGTK's own Depends; the bundled page plays no media.
  adwaita-icon-theme librsvg2-common
  libcurl4-openssl-dev libsecret-1-dev libssl-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libspng-dev
  libdeflate-dev libturbojpeg0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)
package_packages=(dpkg-dev file lintian)
test_packages=(
  "${package_packages[@]}"
  xvfb xauth libxtst-dev dbus-daemon dbus-bin locales ffmpeg libcpp-httplib-dev libssl-dev openssl
  gnome-keyring clang-format-19 clang-tidy nghttp2-server zlib1g-dev
  desktop-file-utils appstream man-db x11-utils libglib2.0-bin at-spi2-core libatspi2.0-dev
  libgcr-3-dev mutter
  # The daemon for mutter's screen casts, on which its remote desktop gives touch points: the
  # Wayland tier's touchscreen.
  pipewire-bin
)

wanted=("${build_packages[@]}")
case "${1:-build}" in
  build) ;;
  package) wanted+=("${package_packages[@]}") ;;
  test) wanted+=("${test_packages[@]}") ;;
  *) echo "usage: $0 [build|package|test]" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages: ${missing[*]}. Run this as root to install them." >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The web code's checks run on Node.js and npm (TypeScript itself comes pinned from npm, see
# sdk/check). A machine that has Node.js of its own keeps it; otherwise Debian's.
if [[ "${1:-build}" == test ]] && ! { command -v node && command -v npm; } >/dev/null; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing: Node.js and npm. Run this as root to install Debian's." >&2
    exit 1
  fi
  echo "Installing: nodejs npm"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi
