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

# The 32-bit x86 build that ships: every unit test as a 32-bit program, and
# the MEX file's ELF class, machine and exports.
"$root/scripts/deps-i386.sh"
QEL_I386_BUILD_DIR="$build-i386" "$root/scripts/test-i386.sh"

# Every test again under AddressSanitizer, LeakSanitizer and UBSan, after a
# deliberate leak that LeakSanitizer must report.
QEL_SANITIZE_BUILD_DIR="$build-sanitize" "$root/scripts/test-sanitizers.sh"

# The fuzzers, a minute each from their seed corpora.
QEL_FUZZ_BUILD_DIR="$build-fuzz" "$root/scripts/fuzz.sh"
