#!/usr/bin/env bash
# Builds the libFuzzer targets (those fuzz/CMakeLists.txt lists: one per
# registered MEX function, the solver's and the matrix library's) with clang
# under AddressSanitizer and UndefinedBehaviorSanitizer (CMakePresets.json:
# fuzz) in build-fuzz/ (or $QEL_FUZZ_BUILD_DIR) and runs each for
# $QEL_FUZZ_SECONDS (60) seconds from its seed corpus in fuzz/corpus/, side
# by side. Any finding (a sanitizer report, a
# failed check, a crash, a leak, a hang) fails the script; the input that
# found it is left in the build directory's artifacts/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${QEL_FUZZ_SECONDS:-60}
jobs=$(nproc 2>/dev/null || echo 2)

# clang and its sanitizer and libFuzzer runtimes, from Debian.
"$root/scripts/deps.sh"

# The libraries get the sanitizers and libFuzzer's coverage counters too;
# each fuzz target adds libFuzzer's main.
(cd "$root" && cmake --preset fuzz -B "$build" >/dev/null)
mapfile -t targets <"$build/fuzz/targets.txt"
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
