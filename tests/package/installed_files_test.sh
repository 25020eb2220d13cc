#!/usr/bin/env bash
# Installs the build into a scratch root and checks what the desktop reads: every file in its
# place, and the desktop entry and AppStream metadata accepted by their validators.
#   installed_files_test.sh BUILD_DIR
set -euo pipefail
build="$1"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT

DESTDIR="$root" cmake --install "$build" >/dev/null
prefix="$root$(cmake -L -N "$build" | sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p')"
share="$prefix/share"
id=com.kadrix.Trevolin

expected=(
  "$prefix/bin/trevolin"
  "$prefix/libexec/trevolin/trevolin-encoder"
  "$prefix/$(cmake -LA -N "$build" | sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p')/trevolin/trevolin-http.so"
  "$prefix/libexec/trevolin/web-extension/libtrevolin-web-extension.so"
  "$share/trevolin/web/index.html"
  "$share/applications/$id.desktop"
  "$share/dbus-1/services/$id.service"
  "$share/metainfo/$id.metainfo.xml"
  "$share/icons/hicolor/scalable/apps/$id.svg"
  "$share/icons/hicolor/symbolic/apps/$id-symbolic.svg"
  "$share/man/man1/trevolin.1.gz"
  "$share/doc/trevolin/copyright"
  "$share/doc/trevolin/changelog.gz"
)
status=0
for file in "${expected[@]}"; do
  if [[ ! -s "$file" ]]; then
    echo "missing: ${file#"$root"}"
    status=1
  fi
done

desktop-file-validate "$share/applications/$id.desktop" || status=1
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" || status=1
# Both are written in English, what a desktop in any other language shows (no Cyrillic in an
# untranslated value), and speak every language of their catalogues besides.
if LC_ALL=C.UTF-8 grep -nP '^(Name|Comment|GenericName|Keywords)=.*\p{Cyrillic}' \
  "$share/applications/$id.desktop"; then
  echo "the desktop entry's untranslated values are not English"
  status=1
fi
# (The metainfo's translations are the elements with xml:lang; what is left is untranslated.)
if perl -CSD -0777 -ne 's{<(\w+) xml:lang="[^"]*">.*?</\1>}{}gs; exit(/\p{Cyrillic}/ ? 0 : 1)' \
  "$share/metainfo/$id.metainfo.xml"; then
  echo "the metainfo's untranslated texts are not English"
  status=1
fi
while read -r language; do
  grep -q "^Comment\[$language\]=" "$share/applications/$id.desktop" ||
    { echo "the desktop entry has no $language comment"; status=1; }
  grep -q "<summary xml:lang=\"$language\">" "$share/metainfo/$id.metainfo.xml" ||
    { echo "the metainfo has no $language summary"; status=1; }
done < "$(dirname "${BASH_SOURCE[0]}")/../../po/desktop/LINGUAS"

# D-Bus starts the installed program, by its installed path.
exec_line="$(sed -n 's/^Exec=//p' "$share/dbus-1/services/$id.service")"
if [[ "$exec_line" != "${prefix#"$root"}/bin/trevolin --gapplication-service" ]]; then
  echo "the D-Bus service starts “$exec_line”"
  status=1
fi
# The exports' encoder and decoders live in their own process: the app loads none of them.
if ldd "$prefix/bin/trevolin" | grep -E 'lib(avcodec|avformat|avutil|swscale|x264|spng|turbojpeg)'; then
  echo "the app loads the encoder's libraries"
  status=1
fi
# libcurl and what it brings (OpenSSL, LDAP, SSH) come with the HTTP client's module, at the
# first request, not at start, and the sign-in hashes without libcrypto. (The app's own links: on
# Debian 13 a library of WebKit's brings a libcurl of its own, which the bare WebKit program
# loads as well.)
if objdump -p "$prefix/bin/trevolin" | grep -E 'NEEDED +lib(curl|ssl|crypto)\.'; then
  echo "the app loads libcurl or OpenSSL at start"
  status=1
fi
# WebKit loads every library in the web process extension's folder into the web process: it
# holds the extension alone, and the extension resolves every symbol it uses.
extensions="$prefix/libexec/trevolin/web-extension"
if [[ "$(ls -A "$extensions")" != libtrevolin-web-extension.so ]]; then
  echo "the web process extension's folder holds: $(ls -A "$extensions" | tr '\n' ' ')"
  status=1
fi
if ldd -r "$extensions/libtrevolin-web-extension.so" 2>&1 | grep -E 'not found|undefined symbol'; then
  echo "the web process extension does not resolve"
  status=1
fi
# The manual page renders without warnings.
if warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$share/man/man1/trevolin.1.gz" 2>&1 >/dev/null)" &&
  [[ -n "$warnings" ]]; then
  echo "man page: $warnings"
  status=1
fi
exit "$status"
