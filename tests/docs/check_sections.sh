#!/usr/bin/env bash
# The benchmark scripts write their figures into docs/performance.md through
# scripts/write-section.sh, each into a section it names. A section missing
# there would fail such a run only at its end, after minutes of timing; so
# here, on a copy: every section a script names is written, the text around
# the sections stays as it was, a second write of the same text changes
# nothing, and a section that is missing, or whose markers are repeated,
# fails and leaves the file as it was.
#   check_sections.sh ROOT
set -euo pipefail
root=$1
write=$root/scripts/write-section.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "$*"
    exit 1
}

names=$(sed -n 's/.*write-section\.sh" "[^"]*" \([a-z0-9-]*\) <.*/\1/p' "$root"/scripts/*.sh | sort -u)
[ -n "$names" ] || fail "no script writes a section of docs/performance.md"
echo "sections written by the scripts:" $names

page=$work/performance.md
cp "$root/docs/performance.md" "$page"
# The page without what lies inside its sections.
outside() {
    awk '/^<!-- begin / { print; inside = 1; next } /^<!-- end / { inside = 0 } !inside' "$1"
}
outside "$page" >"$work/outside.before"
for name in $names; do
    printf '| figure | %s |\n| --- | --- |\n' "$name" | "$write" "$page" "$name" >/dev/null ||
        fail "docs/performance.md has no section $name for the script that names it"
done
outside "$page" | cmp -s - "$work/outside.before" || fail "writing the sections changed the text around them"
for name in $names; do
    sed -n "/^<!-- begin $name[ ]/,/^<!-- end $name -->/p" "$page" | grep -qxF "| figure | $name |" ||
        fail "section $name does not hold what was written into it"
done
cp "$page" "$work/written"
for name in $names; do
    printf '| figure | %s |\n| --- | --- |\n' "$name" | "$write" "$page" "$name" >/dev/null
done
cmp -s "$page" "$work/written" || fail "writing the same text again changed the page"

# Refusals, each leaving the file as it was.
if echo text | "$write" "$page" no-such-section 2>/dev/null; then
    fail "a missing section was written"
fi
cmp -s "$page" "$work/written" || fail "a refused write changed the page"
first=${names%%[[:space:]]*}
sed -n "/^<!-- begin $first[ ]/p" "$page" >>"$page"
cp "$page" "$work/repeated"
if echo text | "$write" "$page" "$first" 2>/dev/null; then
    fail "a section with a repeated begin marker was written"
fi
cmp -s "$page" "$work/repeated" || fail "a refused write changed the page"
echo "every section is written in place"
