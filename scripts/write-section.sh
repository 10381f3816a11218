#!/usr/bin/env bash
# Replaces one written section of a Markdown file with standard input: the
# lines between the line "<!-- begin NAME ... -->" and the line
# "<!-- end NAME -->". The benchmark scripts write their figures into
# docs/performance.md this way, so the prose around the figures stays as
# written and no figure is copied by hand. The file is left as it was when
# the section is missing, or its markers are repeated or out of order.
#   scripts/write-section.sh FILE NAME < TEXT
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: $0 FILE NAME < TEXT" >&2
    exit 2
fi
file=$1
name=$2
text=$(mktemp)
written=$(mktemp)
trap 'rm -f "$text" "$written"' EXIT
cat >"$text"

# state: 0 before the section, 1 inside it, 2 after it.
if ! awk -v name="$name" -v text="$text" '
    BEGIN { state = 0; bad = 0 }
    $0 == "<!-- begin " name " -->" || index($0, "<!-- begin " name " ") == 1 {
        if (state != 0) { bad = 1; exit }
        print
        while ((getline line < text) > 0)
            print line
        state = 1
        next
    }
    $0 == "<!-- end " name " -->" {
        if (state != 1) { bad = 1; exit }
        state = 2
        print
        next
    }
    state == 1 { next }
    { print }
    END { exit (bad || state != 2) ? 1 : 0 }
' "$file" >"$written"; then
    echo "$0: $file has no section $name (one line \"<!-- begin $name ... -->\", then one \"<!-- end $name -->\")" >&2
    exit 1
fi
# Written in place, so that the file keeps its mode and owner.
cat "$written" >"$file"
echo "written: section $name of $file"
