#!/usr/bin/env bash
# Builds the Octave package qel-maxent-VERSION.tar.gz, which Octave installs
# with `pkg install`, and prints its path.
#   scripts/make-package.sh [OUTPUT_DIR]      default: build/package
# What goes in is what the manifest mexbuild.mk of the CMake build in build/
# (or $QEL_BUILD_DIR) names, so the package cannot drift from what the tests
# prove; configure that build first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_BUILD_DIR:-$root/build}
out=${1:-$build/package}
manifest=$build/mexbuild.mk
if [ ! -f "$manifest" ]; then
    echo "make-package.sh: no $manifest; configure the build first (cmake -S $root -B $build)" >&2
    exit 1
fi
value() {
    sed -n "s/^$1 = //p" "$manifest"
}

version=$(value QEL_VERSION)
name=qel-maxent-$version
read -ra functions <<<"$(value QEL_MEX_FUNCTIONS)"
read -ra includeDirs <<<"$(value QEL_MEX_INCLUDE_DIRS)"
sources=()
helps=()
for function in "${functions[@]}"; do
    read -ra own <<<"$(value "${function}_SOURCES") $(value "${function}_X86_SOURCES")"
    sources+=("${own[@]}")
    helps+=("$(value "${function}_HELP")")
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
pkg=$stage/$name
mkdir -p "$pkg/src/help"

date=$(git -C "$root" log -1 --format=%cs 2>/dev/null || date +%F)
for template in DESCRIPTION CITATION; do
    sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$date/" -e "s/@YEAR@/${date%%-*}/" \
        "$root/package/$template.in" > "$pkg/$template"
done
cp "$root/package/COPYING" "$root/package/NEWS" "$pkg/"
# The functions written in Octave, with their private helpers, go to inst/
# as they are.
cp -R "$root/package/inst" "$pkg/inst"
scripts=()
for file in "$root"/package/inst/*.m; do
    scripts+=("$(basename "$file" .m)")
done
# The index lists every function the manifest names, and those in Octave.
{
    cat "$root/package/INDEX.in"
    printf ' %s\n' "${functions[@]}" "${scripts[@]}"
} > "$pkg/INDEX"
cp "$root/package/Makefile" "$manifest" "$root/$(value QEL_MEX_EXPORTS)" "$pkg/src/"
# The help files go only beside the MEX files (the Makefile puts them there):
# pkg would install any in inst/ or src/ a second time, into the package's
# architecture-independent directory, and lookfor would list each twice.
for help in "${helps[@]}"; do
    cp "$root/$help" "$pkg/src/help/"
done

# Each source with the project headers it includes, directly or not, found
# as the compiler finds them: beside the including file, then in the include
# directories. mex.h is Octave's own and stays out.
queue=()
for source in "${sources[@]}"; do
    [ -e "$pkg/src/$(basename "$source")" ] && continue
    cp "$root/$source" "$pkg/src/"
    queue+=("$root/$source")
done
while [ ${#queue[@]} -gt 0 ]; do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    for header in $(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file"); do
        [ -e "$pkg/src/$header" ] && continue
        for dir in "$(dirname "$file")" "${includeDirs[@]/#/$root/}"; do
            if [ -f "$dir/$header" ]; then
                cp "$dir/$header" "$pkg/src/"
                queue+=("$dir/$header")
                break
            fi
        done
    done
done

mkdir -p "$out"
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner -czf "$out/$name.tar.gz" "$name"
echo "$out/$name.tar.gz"
