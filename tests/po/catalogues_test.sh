#!/usr/bin/env bash
# The catalogues against the sources, each set against its own template: the native texts
# (po/, Russian source) and the desktop entry with the AppStream metadata (po/desktop/, English
# source). Each catalogue passes msgfmt's checks, translates every text its sources mark, and
# holds no entry that nothing marks.
#   catalogues_test.sh SOURCE_DIR
set -euo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$source_dir/scripts/update-po.sh" pot "$work/trevolin.pot"
"$source_dir/scripts/update-po.sh" desktop-pot "$work/desktop.pot"
status=0
for pair in "po $work/trevolin.pot" "po/desktop $work/desktop.pot"; do
  read -r folder pot <<<"$pair"
  [[ -s "$source_dir/$folder/LINGUAS" ]] || { echo "$folder/LINGUAS names no language"; status=1; }
  while read -r language; do
    po="$folder/$language.po"
    msgfmt --check -o /dev/null "$source_dir/$po" || { echo "$po: msgfmt --check failed"; status=1; }
    if ! msgcmp "$source_dir/$po" "$pot"; then
      echo "$po: a marked text has no translation (scripts/update-po.sh, then translate)"
      status=1
    fi
    if ! msgcmp --use-untranslated "$pot" "$source_dir/$po"; then
      echo "$po: an entry no text is marked for (scripts/update-po.sh drops it)"
      status=1
    fi
  done < "$source_dir/$folder/LINGUAS"
done
# The English catalogue translates every entry out of Cyrillic: one that copies its key reads
# Russian in the English interface, which msgcmp takes for a translation.
copied=$(msgattrib --translated --no-wrap "$source_dir/po/en.po" |
  awk '/^msgid "/ { id = $0; sub(/^msgid /, "", id) } /^msgstr "/ { text = $0; sub(/^msgstr /, "", text); if (id != "\"\"" && id == text) print id }')
if [[ -n "$copied" ]]; then
  echo "po/en.po: entries that copy their Russian key:"
  echo "$copied"
  status=1
fi
exit "$status"
