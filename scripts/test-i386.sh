#!/usr/bin/env bash
# Builds the system for 32-bit x86 in build-i386/ (or $QEL_I386_BUILD_DIR),
# runs every unit test as a 32-bit program, and checks that the MEX files are
# what ships: ELF32 for Intel 80386, each exporting exactly mexFunction@@MEX
# and mexVersion@@MEX, and that nothing in the tree was built for x86-64 (the
# host's mkoctfile builds 64-bit MEX files only). Needs scripts/deps-i386.sh
# to have run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_I386_BUILD_DIR:-$root/build-i386}
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$root" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i386-linux-gnu.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DQEL_WITH_OCTAVE=ON -DQEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"

# readelf's view of one file's header: "class machine", e.g. "ELF32 Intel 80386".
elfKind() {
    readelf --file-header "$1" | awk -F': *' '
        /^ *Class:/   { class = $2 }
        /^ *Machine:/ { machine = $2 }
        END { print class " " machine }'
}

expected="ELF32 Intel 80386"
failures=0
check() {
    local kind
    kind=$(elfKind "$1")
    if [ "$kind" != "$expected" ]; then
        echo "FAIL: $1 is $kind, expected $expected" >&2
        failures=$((failures + 1))
    fi
}

# What the tests run is 32-bit, not a 64-bit leftover.
mapfile -t programs < <(find "$build/tests" -type f -name '*_tests' -perm -u+x | sort)
if [ ${#programs[@]} -eq 0 ]; then
    echo "FAIL: no test programs under $build/tests" >&2
    exit 1
fi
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

# Each MEX file and the array-creation call it imports.
mexFiles=("getLambdaGamma.mexglx:mxCreateDoubleMatrix_700" "getLambdaGammaMany.mexglx:mxCreateNumericArray_700"
          "maxentWeights.mexglx:mxCreateStructMatrix_700")
for entry in "${mexFiles[@]}"; do
    mex="$build/gateway/${entry%%:*}"
    check "$mex"
    cmake -DMEX_FILE="$mex" -DEXPECTED_IMPORT="${entry#*:}" \
        -P "$root/tests/gateway/check_exports.cmake"
done
if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "i386: ${#programs[@]} test programs and ${#mexFiles[@]} MEX files are $expected"

ctest --test-dir "$build" --output-on-failure -j "$jobs"
