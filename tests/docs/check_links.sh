#!/usr/bin/env bash
# Every link of the README and of docs/*.md to a file of the repository
# leads to one, and every link to a heading (#anchor) to a heading of that
# file, named as GitHub names its anchors. A moved file or a renamed
# section otherwise leaves a reader at a dead end.
#   check_links.sh ROOT
set -euo pipefail
root=$1
failed=0

# The text outside fenced code blocks.
prose() {
    awk '/^```/ { code = !code; next } !code' "$1"
}
# The anchors of a file's headings: lower case, punctuation dropped (the
# backticks of code too), spaces as hyphens.
anchors() {
    prose "$1" | awk '/^#+ / {
        sub(/^#+ /, "")
        s = tolower($0)
        gsub(/[^a-z0-9 _-]/, "", s)
        gsub(/ /, "-", s)
        print s
    }'
}
# The targets of a file's links, [text](target) and ![text](target), outside
# code.
targets() {
    prose "$1" | sed 's/`[^`]*`//g' | grep -o '](\([^)]*\))' | sed 's/^](\(.*\))$/\1/' || true
}

for file in "$root/README.md" "$root"/docs/*.md; do
    while IFS= read -r target; do
        case $target in
            http://* | https://* | mailto:*) continue ;;
        esac
        path=${target%%#*}
        anchor=
        if [[ $target == *#* ]]; then
            anchor=${target#*#}
        fi
        linked=$file
        if [ -n "$path" ]; then
            linked=$(dirname "$file")/$path
        fi
        if [ ! -e "$linked" ]; then
            echo "${file#"$root"/}: the link to $target leads to no file"
            failed=1
        elif [ -n "$anchor" ] && ! anchors "$linked" | grep -qxF -- "$anchor"; then
            echo "${file#"$root"/}: the link to $target leads to no heading"
            failed=1
        fi
    done < <(targets "$file")
done
exit $failed
