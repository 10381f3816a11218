#!/usr/bin/env bash
# Builds the whole suite with clang (CMakePresets.json: clang: shared
# libraries, whose exports are checked, and Octave's MEX files compiled by
# clang too) in build-clang/ (or $QEL_CLANG_BUILD_DIR) and runs every test
# but the valgrind ones, which the main build runs: the pinned bits must be
# GCC's, and the package test installs the tarball with CXX=clang++.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_CLANG_BUILD_DIR:-$root/build-clang}
jobs=$(nproc 2>/dev/null || echo 2)

(cd "$root" && cmake --preset clang -B "$build" >/dev/null)
cmake --build "$build" -j "$jobs"
if ! grep -q 'set(CMAKE_CXX_COMPILER_ID "Clang")' "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake; then
    echo "FAIL: $build was not configured with clang" >&2
    exit 1
fi
ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE valgrind
