#!/usr/bin/env bash
# Builds the Octave package qel-maxent-VERSION.tar.gz, which Octave installs
# with `pkg install`, and prints its path.
#   scripts/make-package.sh [OUTPUT_DIR]      default: build/package
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/package}

version=$(sed -n 's/^project(qel_maxent VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
if [ -z "$version" ]; then
    echo "make-package.sh: no project VERSION in $root/CMakeLists.txt" >&2
    exit 1
fi
name=qel-maxent-$version

# The sources are the ones the CMake build compiles into the Octave MEX file,
# so the package cannot drift from what the tests prove.
mapfile -t sources < <(
    sed -n '/set(octaveSources/,/)/p' "$root/gateway/CMakeLists.txt" |
    grep -oE '\$\{(CMAKE_CURRENT_SOURCE_DIR|PROJECT_SOURCE_DIR)\}/[A-Za-z0-9_./]+\.cpp' |
    sed -e 's|^${CMAKE_CURRENT_SOURCE_DIR}/|gateway/|' -e 's|^${PROJECT_SOURCE_DIR}/||')
if [ ${#sources[@]} -eq 0 ]; then
    echo "make-package.sh: no octaveSources in gateway/CMakeLists.txt" >&2
    exit 1
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
pkg=$stage/$name
mkdir -p "$pkg/src" "$pkg/inst"

date=$(git -C "$root" log -1 --format=%cs 2>/dev/null || date +%F)
sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$date/" "$root/package/DESCRIPTION.in" > "$pkg/DESCRIPTION"
cp "$root/package/COPYING" "$root/package/INDEX" "$pkg/"
cp "$root/package/Makefile" "$root/gateway/exports.map" "$pkg/src/"
cp "$root/gateway/getLambdaGamma.m" "$pkg/inst/"

# Each source with the project headers it includes, directly or not; mex.h is
# Octave's own and stays out.
queue=()
for source in "${sources[@]}"; do
    cp "$root/$source" "$pkg/src/"
    queue+=("$root/$source")
done
while [ ${#queue[@]} -gt 0 ]; do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    for header in $(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file"); do
        [ -e "$pkg/src/$header" ] && continue
        for dir in matrix solver gateway; do
            if [ -f "$root/$dir/$header" ]; then
                cp "$root/$dir/$header" "$pkg/src/"
                queue+=("$root/$dir/$header")
                break
            fi
        done
    done
done

mkdir -p "$out"
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner -czf "$out/$name.tar.gz" "$name"
echo "$out/$name.tar.gz"
