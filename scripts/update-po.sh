#!/usr/bin/env bash
# The catalogues, two sets with a source language each:
#   po/          the native texts. Russian wording is the source text; po/en.po and po/uk.po hold
#                the translations. A text is marked where it is written: N_("…"), localized("…", …)
#                or a view's text("…") in the code, translatable="yes" in a view's .ui file.
#   po/desktop/  the desktop entry and the AppStream metadata, read whole. English is the source
#                text (what a desktop in a language without a translation shows);
#                po/desktop/ru.po and po/desktop/uk.po hold the translations.
#   scripts/update-po.sh pot FILE          writes the native texts' template to FILE
#   scripts/update-po.sh desktop-pot FILE  writes the desktop files' template to FILE
#   scripts/update-po.sh                   merges each template into its catalogues (then
#                                          translate what is new)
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
  msgcat --use-first --no-wrap --sort-by-file "$work/code.pot" "$work/views.pot" -o "$out"
  rm -rf "$work"
}

desktop_template() {
  local out="$1" work
  work="$(mktemp -d)"
  (cd "$root" && xgettext --from-code=UTF-8 --language=Desktop --no-wrap --keyword= --keyword=Comment \
    --keyword=GenericName --keyword=Keywords --package-name=trevolin \
    resources/com.kadrix.Trevolin.desktop.in -o "$work/desktop.pot")
  (cd "$root" && xgettext --from-code=UTF-8 --its=/usr/share/gettext/its/metainfo.its --no-wrap \
    --package-name=trevolin resources/com.kadrix.Trevolin.metainfo.xml.in -o "$work/metainfo.pot")
  msgcat --use-first --no-wrap --sort-by-file "$work/desktop.pot" "$work/metainfo.pot" -o "$out"
  rm -rf "$work"
}

# merge TEMPLATE FOLDER: brings each catalogue FOLDER/LINGUAS names up to the template.
merge() {
  local pot="$1" folder="$2" language po
  while read -r language; do
    po="$folder/$language.po"
    if [[ -f "$po" ]]; then
      msgmerge --quiet --update --backup=none --no-wrap --no-fuzzy-matching "$po" "$pot"
    else
      msginit --no-translator --no-wrap --locale="$language" -i "$pot" -o "$po"
    fi
  done < "$folder/LINGUAS"
}

case "${1:-merge}" in
  pot) template "$2" ;;
  desktop-pot) desktop_template "$2" ;;
  merge)
    work="$(mktemp -d)"
    template "$work/trevolin.pot"
    desktop_template "$work/desktop.pot"
    merge "$work/trevolin.pot" "$root/po"
    merge "$work/desktop.pot" "$root/po/desktop"
    rm -rf "$work"
    ;;
  *) echo "usage: $0 [pot FILE | desktop-pot FILE]" >&2; exit 2 ;;
esac
