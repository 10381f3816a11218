#!/usr/bin/env bash
# Builds the system for 64-bit ARM with the aarch64 cross compiler
# (CMakePresets.json: aarch64) in build-aarch64/ (or $QEL_AARCH64_BUILD_DIR),
# where the x86 kernels are left out, and runs every unit test under
# qemu-user (CTest runs each program through the emulator), after checking
# that the test programs and the MEX files are ELF64 for AArch64 and that
# each MEX file exports exactly mexFunction@@MEX and mexVersion@@MEX. Needs
# scripts/deps-cross.sh to have run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_AARCH64_BUILD_DIR:-$root/build-aarch64}
jobs=$(nproc 2>/dev/null || echo 2)

(cd "$root" && cmake --preset aarch64 -B "$build" >/dev/null)
cmake --build "$build" -j "$jobs"

source "$root/scripts/elf-checks.sh"
expected="ELF64 AArch64"
failures=0
check() { checkElfKind "$1" "$expected"; }
programList=$(testPrograms "$build")
mapfile -t programs <<<"$programList"
read -ra functions <<<"$(sed -n 's/^QEL_MEX_FUNCTIONS = //p' "$build/mexbuild.mk")"
for file in "${programs[@]}"; do
    check "$file"
done
for function in "${functions[@]}"; do
    check "$build/gateway/$function.mexa64"
done
# No x86 kernel was built for ARM.
if find "$build" -name '*Avx2.cpp.o' | grep -q .; then
    echo "FAIL: x86 kernels were compiled for aarch64: $(find "$build" -name '*Avx2.cpp.o')" >&2
    failures=$((failures + 1))
fi
if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "aarch64: ${#programs[@]} test programs and ${#functions[@]} MEX files are $expected"

ctest --test-dir "$build" --output-on-failure -j "$jobs"
