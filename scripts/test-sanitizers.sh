#!/usr/bin/env bash
# Builds everything but the Octave MEX file and the benchmarks under
# AddressSanitizer (LeakSanitizer included) and UndefinedBehaviorSanitizer in
# build-sanitize/ (or $QEL_SANITIZE_BUILD_DIR) and runs every test; the first
# report of either ends its test with a failure. Before the tests it runs a
# program that leaks CvMats on purpose and fails unless LeakSanitizer reports
# them, so a clean run of the OpenCV bridge's tests cannot come from a
# sanitizer that is not working on this machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_SANITIZE_BUILD_DIR:-$root/build-sanitize}
jobs=$(nproc 2>/dev/null || echo 2)

flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g"
cmake -S "$root" -B "$build" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS="$flags" \
    -DQEL_WITH_OPENCV=ON -DQEL_WITH_OCTAVE=OFF -DQEL_BUILD_BENCH=OFF >/dev/null
if ! grep -q '^QEL_OPENCV_CORE_LIBRARY:FILEPATH=/' "$build/CMakeCache.txt"; then
    echo "test-sanitizers: OpenCV's core library was not found (apt-get install libopencv-core-dev)" >&2
    exit 1
fi
cmake --build "$build" -j "$jobs"

# The MEX files are instrumented too: the gateway tests dlopen them.
mexFiles=("$build/gateway/getLambdaGamma.mexa64" "$build/gateway/getLambdaGammaMany.mexa64"
          "$build/gateway/maxentWeights.mexa64")
mapfile -t programs < <(find "$build/tests" -type f -name '*_tests' -perm -u+x | sort)
for file in "${mexFiles[@]}" "${programs[@]}"; do
    needed=$(readelf --dynamic "$file" | grep NEEDED)
    for runtime in libasan libubsan; do
        if ! grep -q "$runtime" <<<"$needed"; then
            echo "FAIL: $file is not linked with $runtime" >&2
            exit 1
        fi
    done
done

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
unset LSAN_OPTIONS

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
"$compiler" $flags -O0 -I"$include" "$canary_dir/canary.cpp" "$library" -o "$canary_dir/canary"
if "$canary_dir/canary" >"$canary_dir/canary.log" 2>&1 \
    || ! grep -q 'ERROR: LeakSanitizer: detected memory leaks' "$canary_dir/canary.log"; then
    echo "test-sanitizers: LeakSanitizer did not report a deliberate leak; it does not work here:" >&2
    cat "$canary_dir/canary.log" >&2
    exit 1
fi
echo "test-sanitizers: LeakSanitizer reports a deliberate leak: $(grep '^SUMMARY' "$canary_dir/canary.log")"

ctest --test-dir "$build" --output-on-failure -j "$jobs"
