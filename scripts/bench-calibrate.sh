#!/usr/bin/env bash
# calibrateWeights against R's survey::calibrate and sampling::calib, in one
# run: on survey's own api data, each method and bounds case (R writes the
# data and its answers at run time: bench/calibrate/references.R; the table
# by bench/calibrate/compare.m), then the speed on generated problems with
# bounds that bind at n = 1e3, 1e5, 1e6 and K = 5, 20 (compareSpeed.m), and the
# g-weights' picture of the guide (gweights.m). calibrateWeights takes part
# once the build has its MEX file; until then its columns say n/a and the
# picture is not drawn. Installs R and its packages from Debian, builds in
# build/ (or $QEL_BUILD_DIR), keeps the data in build/bench-calibrate and
# writes docs/calibrate-r.md, docs/calibrate-bench.csv, the plot
# docs/calibrate-bench.png, the table docs/calibrate-bench.md, its summary in
# docs/performance.md (the section calibrate-peers) and docs/calibrate-g.png.
#   bash scripts/bench-calibrate.sh           the whole run
#   bash scripts/bench-calibrate.sh --quick   the references and n = 1e3
#                                             only, one round, written to
#                                             build/bench-calibrate/ instead,
#                                             the summary into a copy of
#                                             docs/performance.md there
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_BUILD_DIR:-$root/build}
out=$build/bench-calibrate
bench=$root/bench/calibrate
octave=(octave-cli --no-gui --norc --no-history --quiet)
mode=()
results=$root/docs
performance=$root/docs/performance.md
if [ "${1:-}" = "--quick" ]; then
    mode=(quick)
    results=$out
    performance=$out/performance.md
fi

"$root/scripts/deps.sh"
. "$root/scripts/apt-packages.sh"
installMissing octave r-base-core r-cran-survey r-cran-sampling

# Every MEX function the build describes, calibrateWeights among them once
# the build has it.
QEL_BUILD_DIR=$build "$root/scripts/build.sh" --target getLambdaGamma_octave >/dev/null
targets=()
for name in $(sed -n 's/^QEL_MEX_FUNCTIONS = //p' "$build/mexbuild.mk"); do
    targets+=("${name}_octave")
done
QEL_BUILD_DIR=$build "$root/scripts/build.sh" --target "${targets[@]}" >/dev/null
mkdir -p "$out" "$results"
if [ "$performance" != "$root/docs/performance.md" ]; then
    cp "$root/docs/performance.md" "$performance"
fi
paths=(--path "$build/octave" --path "$bench" --path "$root/bench/common")

# R's BLAS on one thread, as in scripts/bench-maxent.sh, unless
# QEL_PEER_BLAS_THREADS says otherwise.
export OPENBLAS_NUM_THREADS=${QEL_PEER_BLAS_THREADS:-1}
load=$(cut -d' ' -f1-3 /proc/loadavg)

# Against R on the same data. A problem found (weights too far from R's, an
# exit flag the linear programme contradicts) fails the run, after the table
# is written.
status=0
Rscript "$bench/references.R" "$out/references" >"$out/references.log"
"${octave[@]}" "${paths[@]}" "$bench/compare.m" "$out/references" "$results/calibrate-r.md" || status=$?

"${octave[@]}" "${paths[@]}" "$bench/compareSpeed.m" "$out/data" "$results/calibrate-bench.csv" "$bench/peers.R" "${mode[@]}"
notes=$out/notes.md
{
    echo "Measured on $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)," \
         "$(nproc) cores, $(date -u +%Y-%m-%d), load average $load at the start and" \
         "$(cut -d' ' -f1-3 /proc/loadavg) at the end; R's BLAS (OpenBLAS) on" \
         "$OPENBLAS_NUM_THREADS thread(s). Command: \`$(echo bash scripts/bench-calibrate.sh "$@")\`." \
         "Debian packages:"
    dpkg-query -W -f='`${Package}` ${Version}, ' octave r-base-core r-cran-survey r-cran-sampling \
        libopenblas0-pthread | sed 's/, $/./'
    echo
} >"$notes"
"${octave[@]}" "${paths[@]}" "$bench/drawSpeed.m" "$results/calibrate-bench.csv" "$results/calibrate-bench.png"
"${octave[@]}" "${paths[@]}" "$bench/tableSpeed.m" "$results/calibrate-bench.csv" \
    "$results/calibrate-bench.md" "$out/summary.md" "$notes"
"$root/scripts/write-section.sh" "$performance" calibrate-peers <"$out/summary.md"

if "${octave[@]}" "${paths[@]}" --eval 'exit (exist ("calibrateWeights") != 3)'; then
    "${octave[@]}" "${paths[@]}" "$bench/gweights.m" "$out/references" "$results/calibrate-g.png"
else
    echo "calibrateWeights is not built: $results/calibrate-g.png not drawn"
fi
exit $status
