#!/usr/bin/env bash
# Builds the system for 32-bit x86 with the i686 cross compiler
# (CMakePresets.json: i386) in build-i386/ (or $QEL_I386_BUILD_DIR), runs
# every unit test as a 32-bit program, and checks that the MEX files (every
# one the manifest names) are what ships: ELF32 for Intel 80386, each
# exporting exactly mexFunction@@MEX and mexVersion@@MEX, and that nothing
# in the tree was built for x86-64 (the host's mkoctfile builds 64-bit MEX
# files only). Needs scripts/deps-i386.sh to have run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_I386_BUILD_DIR:-$root/build-i386}
jobs=$(nproc 2>/dev/null || echo 2)

(cd "$root" && cmake --preset i386 -B "$build" >/dev/null)
cmake --build "$build" -j "$jobs"

source "$root/scripts/elf-checks.sh"

expected="ELF32 Intel 80386"
failures=0
check() { checkElfKind "$1" "$expected"; }

# What the tests run is 32-bit, not a 64-bit leftover.
programList=$(testPrograms "$build")
mapfile -t programs <<<"$programList"
for program in "${programs[@]}"; do
    check "$program"
done
check "$build/tests/mexhost/libqel_mexhost.so"

# Octave was asked for above. A MEX file from the host's x86-64 mkoctfile
# would be 64-bit, so no ELF64 file may be in the tree.
while IFS= read -r -d '' file; do
    # The ELF magic and the class byte: 02 is ELFCLASS64.
    if [ "$(head -c 5 "$file" | od -An -tx1 | tr -d ' \n')" = 7f454c4602 ]; then
        echo "FAIL: $file is a 64-bit ELF file in the 32-bit tree" >&2
        failures=$((failures + 1))
    fi
done < <(find "$build" -type f -print0)

# Each MEX file, its exports and its imports under our mex.h's versioned names.
read -ra functions <<<"$(sed -n 's/^QEL_MEX_FUNCTIONS = //p' "$build/mexbuild.mk")"
mexFiles=()
for function in "${functions[@]}"; do
    mex="$build/gateway/$function.mexglx"
    mexFiles+=("$mex")
    check "$mex"
    cmake -DMEX_FILE="$mex" -DIMPORTS=versioned -P "$root/tests/gateway/check_exports.cmake"
done
if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "i386: ${#programs[@]} test programs and ${#mexFiles[@]} MEX files are $expected"

ctest --test-dir "$build" --output-on-failure -j "$jobs"
