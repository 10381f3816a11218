#!/usr/bin/env bash
# Installs what is missing, builds everything in build/ (or $QEL_BUILD_DIR)
# and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)

"$root/scripts/deps.sh"
QEL_BUILD_DIR=$build "$root/scripts/build.sh"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The OpenCV bridge once more, under AddressSanitizer and LeakSanitizer.
if [ -x "$root/scripts/bridge-leak-check.sh" ]; then
    "$root/scripts/bridge-leak-check.sh" "$build-asan-bridge"
fi
