#!/usr/bin/env bash
# Installs what is missing, builds everything in build/ (or $QEL_BUILD_DIR)
# and runs every test, then every other platform's stage; each build
# directory is the main one's with a suffix (build-i386, build-clang, ...).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)

"$root/scripts/deps.sh"
QEL_BUILD_DIR=$build "$root/scripts/build.sh"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The whole suite with clang: the same pinned bits, shared libraries that
# export only the public API, the package installed with CXX=clang++.
QEL_CLANG_BUILD_DIR="$build-clang" "$root/scripts/test-clang.sh"

# The functions that spread the solves over Octave servers, against real
# servers in network namespaces on this machine, one killed mid-run (root
# only; skipped with a message otherwise).
QEL_BUILD_DIR=$build "$root/scripts/test-servers.sh"

# The 32-bit x86 build that ships, with the i686 cross compiler: every unit
# test as a 32-bit program, and the MEX files' ELF class, machine and exports.
"$root/scripts/deps-i386.sh"
QEL_I386_BUILD_DIR="$build-i386" "$root/scripts/test-i386.sh"

# The cross builds: aarch64, its unit tests under qemu-user; the Windows MEX
# DLLs with MinGW-w64 and their exports.
"$root/scripts/deps-cross.sh"
QEL_AARCH64_BUILD_DIR="$build-aarch64" "$root/scripts/test-aarch64.sh"
QEL_MINGW_BUILD_DIR="$build-mingw" "$root/scripts/test-mingw.sh"

# Every test again under AddressSanitizer, LeakSanitizer and UBSan, after a
# deliberate leak that LeakSanitizer must report.
QEL_SANITIZE_BUILD_DIR="$build-sanitize" "$root/scripts/test-sanitizers.sh"

# The fuzzers, a minute each from their seed corpora.
QEL_FUZZ_BUILD_DIR="$build-fuzz" "$root/scripts/fuzz.sh"
