#!/usr/bin/env bash
# The native texts' catalogues. Russian wording is the source text; po/en.po and po/uk.po hold
# the translations.
#   scripts/update-po.sh pot FILE   writes the template of every text the sources mark to FILE
#   scripts/update-po.sh            merges that template into po/*.po (then translate what is new)
# A text is marked where it is written: N_("…"), localized("…", …) or a view's text("…") in the
# code, translatable="yes" in a view's .ui file; the desktop entry and the AppStream metadata are
# read whole.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

template() {
  local out="$1" work
  work="$(mktemp -d)"
  # Paths relative to the root, so the template does not depend on where the tree is.
  (cd "$root" && find src -name '*.h' -o -name '*.cpp' | LC_ALL=C sort) > "$work/code"
  (cd "$root" && xgettext --from-code=UTF-8 --language=C++ --keyword= --keyword=N_ \
    --keyword=localized:1 --keyword=text:1 --add-comments=Translators: --no-wrap --sort-by-file \
    --package-name=trevolin \
    --files-from="$work/code" -o "$work/code.pot")
  # The views' .ui files: what they mark translatable="yes".
  (cd "$root" && find src -name '*.ui' | LC_ALL=C sort) > "$work/views"
  (cd "$root" && xgettext --from-code=UTF-8 --its=/usr/share/gettext/its/gtk4builder.its --no-wrap \
    --package-name=trevolin --files-from="$work/views" -o "$work/views.pot")
  (cd "$root" && xgettext --from-code=UTF-8 --language=Desktop --no-wrap --keyword= --keyword=Comment \
    --keyword=GenericName --keyword=Keywords \
    resources/com.kadrix.Trevolin.desktop.in -o "$work/desktop.pot")
  (cd "$root" && xgettext --from-code=UTF-8 --its=/usr/share/gettext/its/metainfo.its --no-wrap \
    resources/com.kadrix.Trevolin.metainfo.xml.in -o "$work/metainfo.pot")
  msgcat --use-first --no-wrap --sort-by-file "$work/code.pot" "$work/views.pot" "$work/desktop.pot" \
    "$work/metainfo.pot" -o "$out"
  rm -rf "$work"
}

case "${1:-merge}" in
  pot) template "$2" ;;
  merge)
    pot="$(mktemp --suffix=.pot)"
    template "$pot"
    while read -r language; do
      po="$root/po/$language.po"
      if [[ -f "$po" ]]; then
        msgmerge --quiet --update --backup=none --no-wrap --no-fuzzy-matching "$po" "$pot"
      else
        msginit --no-translator --no-wrap --locale="$language" -i "$pot" -o "$po"
      fi
    done < "$root/po/LINGUAS"
    rm -f "$pot"
    ;;
  *) echo "usage: $0 [pot FILE]" >&2; exit 2 ;;
esac
