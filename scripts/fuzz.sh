#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/ (or $QEL_FUZZ_BUILD_DIR) and runs
# each for $QEL_FUZZ_SECONDS (60) seconds from its seed corpus in
# fuzz/corpus/, side by side. Any finding (a sanitizer report, a
# failed check, a crash, a leak, a hang) fails the script; the input that
# found it is left in the build directory's artifacts/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${QEL_FUZZ_SECONDS:-60}
jobs=$(nproc 2>/dev/null || echo 2)
targets=(gateway_fuzz gateway_many_fuzz gateway_maxent_fuzz solver_fuzz matrix_fuzz)

# clang and its sanitizer and libFuzzer runtimes, from Debian.
"$root/scripts/deps.sh"
compiler=$(command -v clang++-14 || command -v clang++)

# The libraries get the sanitizers and libFuzzer's coverage counters too;
# each fuzz target adds libFuzzer's main.
flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer -g"
cmake -S "$root" -B "$build" \
    -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS="$flags" \
    -DQEL_BUILD_FUZZERS=ON \
    -DQEL_BUILD_TESTS=OFF -DQEL_BUILD_BENCH=OFF \
    -DQEL_WITH_OCTAVE=OFF -DQEL_WITH_OPENCV=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# New inputs go to a working corpus in the build directory; the committed
# seeds are only read.
pids=()
for target in "${targets[@]}"; do
    name=${target%_fuzz}
    work="$build/corpus/$name"
    mkdir -p "$work" "$build/artifacts"
    (
        cd "$build"
        exec "$build/fuzz/$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
            -artifact_prefix="$build/artifacts/$name-" "$work" "$root/fuzz/corpus/$name"
    ) >"$build/$target.log" 2>&1 &
    pids+=($!)
done

failed=0
failures=0
for k in "${!targets[@]}"; do
    target=${targets[$k]}
    status=0
    wait "${pids[$k]}" || status=$?
    log="$build/$target.log"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if [ "$status" -ne 0 ] || [ -z "$runs" ]; then
        echo "FAIL: $target (exit status $status); the end of $log:" >&2
        tail -n 40 "$log" >&2
        failed=1
        failures=$((failures + 1))
    else
        echo "$target: $runs executions in ${seconds} s, no finding"
    fi
done
echo "fuzz: $((${#targets[@]} - failures)) passed, $failures failed"
exit "$failed"
