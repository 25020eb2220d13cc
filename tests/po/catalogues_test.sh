#!/usr/bin/env bash
# The catalogues against the sources: each one passes msgfmt's checks, translates every text the
# code, the desktop entry and the AppStream metadata mark, and holds no entry that nothing marks.
#   catalogues_test.sh SOURCE_DIR
set -euo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$source_dir/scripts/update-po.sh" pot "$work/trevolin.pot"
status=0
while read -r language; do
  po="$source_dir/po/$language.po"
  msgfmt --check -o /dev/null "$po" || { echo "po/$language.po: msgfmt --check failed"; status=1; }
  if ! msgcmp "$po" "$work/trevolin.pot"; then
    echo "po/$language.po: a marked text has no translation (scripts/update-po.sh, then translate)"
    status=1
  fi
  if ! msgcmp --use-untranslated "$work/trevolin.pot" "$po"; then
    echo "po/$language.po: an entry no text is marked for (scripts/update-po.sh drops it)"
    status=1
  fi
done < "$source_dir/po/LINGUAS"
exit "$status"
