#!/usr/bin/env bash
# Builds the OpenCV bridge and its tests with AddressSanitizer and runs them
# with LeakSanitizer: fails on any test failure and on any sanitizer report.
#   scripts/bridge-leak-check.sh [BUILD_DIR]     default: build-asan-bridge/
# Before the tests it runs a program that leaks CvMats on purpose and fails
# unless LeakSanitizer reports them, so a clean run cannot come from a
# sanitizer that is not working on this machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-asan-bridge}
jobs=$(nproc 2>/dev/null || echo 2)
targets=(bridge_tests bridge_calls_tests)
sanitize="-fsanitize=address -fno-omit-frame-pointer -g"

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
unset LSAN_OPTIONS

cmake -S "$root" -B "$build" \
    -DQEL_WITH_OPENCV=ON -DQEL_WITH_OCTAVE=OFF -DQEL_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$sanitize" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address" >/dev/null
if ! grep -q '^QEL_OPENCV_CORE_LIBRARY:FILEPATH=/' "$build/CMakeCache.txt"; then
    echo "bridge-leak-check: OpenCV's core library was not found (apt-get install libopencv-core-dev)" >&2
    exit 1
fi

# The canary: eight CvMats made and dropped. One alone can stay hidden,
# because the leak scan treats any stale copy of its address on the stack as
# a reference; eight cannot.
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
include=$(sed -n 's/^QEL_OPENCV_INCLUDE_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
library=$(sed -n 's/^QEL_OPENCV_CORE_LIBRARY:[A-Z]*=//p' "$build/CMakeCache.txt")
canary_dir="$build/leak-canary"
mkdir -p "$canary_dir"
cat >"$canary_dir/canary.cpp" <<'CANARY'
#include <opencv2/core/core_c.h>
__attribute__((noinline)) static void dropMatrices()
{
    for (int i = 0; i < 8; ++i)
        cvCreateMat(3, 3, CV_64FC1);
}
int main()
{
    dropMatrices();
    return 0;
}
CANARY
"$compiler" $sanitize -O0 -I"$include" "$canary_dir/canary.cpp" "$library" -o "$canary_dir/canary"
if "$canary_dir/canary" >"$canary_dir/canary.log" 2>&1 \
    || ! grep -q 'ERROR: LeakSanitizer: detected memory leaks' "$canary_dir/canary.log"; then
    echo "bridge-leak-check: LeakSanitizer did not report a deliberate leak; it does not work here:" >&2
    cat "$canary_dir/canary.log" >&2
    exit 1
fi
echo "bridge-leak-check: LeakSanitizer reports a deliberate leak: $(grep '^SUMMARY' "$canary_dir/canary.log")"

cmake --build "$build" -j "$jobs" --target "${targets[@]}"

status=0
for target in "${targets[@]}"; do
    binary="$build/tests/bridge/$target"
    log="$build/$target.asan.log"
    if "$binary" >"$log" 2>&1 && ! grep -q -E 'ERROR: (AddressSanitizer|LeakSanitizer)' "$log"; then
        echo "bridge-leak-check: $target: $(grep -E '^\[  PASSED  \]' "$log"), no sanitizer report"
    else
        echo "bridge-leak-check: $target FAILED (log: $log)" >&2
        tail -n 60 "$log" >&2
        status=1
    fi
done
exit $status
