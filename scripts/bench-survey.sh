#!/usr/bin/env bash
# surveyTotal against R survey's svytotal in one run (bench/survey/compare.m):
# the calibrated estimator's SEs of 10 totals at n = 1e6 rows, 1,000 strata,
# 20,000 units, weights raked to 5 totals, R's figures measured in the same
# rounds; once the build has calibrateWeights, one raking solve of the same
# problem too. Installs R from Debian, builds the MEX files in build/ (or
# $QEL_BUILD_DIR), keeps the case in build/bench-survey and writes
# docs/survey-performance.md.
#   bash scripts/bench-survey.sh           the whole run (a few minutes)
#   bash scripts/bench-survey.sh --quick   n = 1e4, three rounds, written to
#                                          build/bench-survey/ instead
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_BUILD_DIR:-$root/build}
out=$build/bench-survey
octave=(octave-cli --no-gui --norc --no-history --quiet)
mode=()
command="bash scripts/bench-survey.sh"
result=$root/docs/survey-performance.md
if [ "${1:-}" = "--quick" ]; then
    mode=(quick)
    command="$command --quick"
    result=$out/survey-performance.md
fi

"$root/scripts/deps.sh"
targets=()
QEL_BUILD_DIR=$build "$root/scripts/build.sh" --target getLambdaGamma_octave >/dev/null
for name in $(sed -n 's/^QEL_MEX_FUNCTIONS = //p' "$build/mexbuild.mk"); do
    targets+=("${name}_octave")
done
QEL_BUILD_DIR=$build "$root/scripts/build.sh" --target "${targets[@]}" >/dev/null

# Both sides' BLAS (the same OpenBLAS) on one thread unless
# QEL_PEER_BLAS_THREADS says otherwise.
export OPENBLAS_NUM_THREADS=${QEL_PEER_BLAS_THREADS:-1}
mkdir -p "$out"
load=$(cut -d' ' -f1-3 /proc/loadavg)
"${octave[@]}" --path "$root/package/inst" --path "$root/bench/survey" --path "$root/bench/common" \
    --path "$build/octave" "$root/bench/survey/compare.m" "$out/case" "$result" \
    "$root/bench/survey/peer.R" "$command" "${mode[@]}"
{
    echo
    echo "Measured on $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)," \
         "$(nproc) cores, $(date -u +%Y-%m-%d), load average $load at the start and" \
         "$(cut -d' ' -f1-3 /proc/loadavg) at the end; both sides' BLAS (OpenBLAS) on" \
         "$OPENBLAS_NUM_THREADS thread(s). Debian packages:"
    dpkg-query -W -f='`${Package}` ${Version}, ' octave r-base-core r-cran-survey libopenblas0-pthread |
        sed 's/, $/./'
    echo
} >>"$result"
