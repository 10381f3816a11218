#!/usr/bin/env bash
# Builds everything but the Octave MEX file and the benchmarks under
# AddressSanitizer (LeakSanitizer included) and UndefinedBehaviorSanitizer in
# build-sanitize/ (or $QEL_SANITIZE_BUILD_DIR) and runs every test; the first
# report of either ends its test with a failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_SANITIZE_BUILD_DIR:-$root/build-sanitize}
jobs=$(nproc 2>/dev/null || echo 2)

flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g"
cmake -S "$root" -B "$build" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS="$flags" \
    -DQEL_SANITIZE=ON \
    -DQEL_WITH_OCTAVE=OFF -DQEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"

# The MEX file is instrumented too: the gateway tests dlopen it.
mex="$build/gateway/getLambdaGamma.mexa64"
mapfile -t programs < <(find "$build/tests" -type f -name '*_tests' -perm -u+x | sort)
for file in "$mex" "${programs[@]}"; do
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
ctest --test-dir "$build" --output-on-failure -j "$jobs"
