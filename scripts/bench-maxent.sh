#!/usr/bin/env bash
# maxentWeights against its peers, in one run on the same generated data
# (bench/maxent/compare.m): R's survey::calibrate and sampling::calib with
# raking, Octave's fminunc and scipy's trust-exact on the dual, at K = 1
# numpy's Newton and getLambdaGamma, and the floor of one iteration, at
# n = 1e3, 1e5, 1e6 and K = 1, 2, 5, 20. maxentWeights takes part once the
# build has its MEX file; until then its rows say n/a. Installs the peers
# from Debian, builds in build/ (or $QEL_BUILD_DIR), keeps the generated
# problems in build/bench-maxent/data and writes docs/maxent-bench.csv, the
# plot docs/maxent-bench.png, the tables docs/maxent-bench.md and their
# summary in docs/performance.md (the section maxent-peers).
#   bash scripts/bench-maxent.sh           the whole run (about 5 minutes)
#   bash scripts/bench-maxent.sh --quick   n = 1e3 only, one round, written
#                                          to build/bench-maxent/ instead,
#                                          the summary into a copy of
#                                          docs/performance.md there
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_BUILD_DIR:-$root/build}
out=$build/bench-maxent
bench=$root/bench/maxent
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
# fminunc is in core Octave; R's peers and scipy's come from Debian too.
installMissing octave r-base-core r-cran-survey r-cran-sampling python3-scipy python3-numpy

# Every MEX function the build describes, maxentWeights among them once the
# build has it.
QEL_BUILD_DIR=$build "$root/scripts/build.sh" --target getLambdaGamma_octave >/dev/null
targets=()
for name in $(sed -n 's/^QEL_MEX_FUNCTIONS = //p' "$build/mexbuild.mk"); do
    targets+=("${name}_octave")
done
QEL_BUILD_DIR=$build "$root/scripts/build.sh" --target "${targets[@]}" >/dev/null

# The floor with the flags of the MEX files, in AVX2 where the processor has
# it, as the library's own kernels are.
mkdir -p "$out" "$results"
if [ "$performance" != "$root/docs/performance.md" ]; then
    cp "$root/docs/performance.md" "$performance"
fi
flags=$(sed -n 's/^QEL_MEX_CXXFLAGS = //p' "$build/mexbuild.mk")
if grep -qw avx2 /proc/cpuinfo; then
    flags="$flags -mavx2"
fi
(cd "$out" && CXXFLAGS="$flags" mkoctfile --mex -o covariancePass.mex "$bench/covariancePass.cpp")

# The peers' BLAS on one thread unless QEL_PEER_BLAS_THREADS says otherwise:
# on this shared machine OpenBLAS's threads (one per core, in each of the
# three peer processes) made every peer slower, at n = 1e6 too.
export OPENBLAS_NUM_THREADS=${QEL_PEER_BLAS_THREADS:-1}
load=$(cut -d' ' -f1-3 /proc/loadavg)
"${octave[@]}" --path "$build/octave" --path "$out" --path "$bench" --path "$root/bench/common" "$bench/compare.m" \
    "$out/data" "$results/maxent-bench.csv" "$bench/peers.py" "$bench/peers.R" "${mode[@]}"

notes=$out/notes.md
{
    echo "Measured on $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)," \
         "$(nproc) cores, $(date -u +%Y-%m-%d), load average $load at the start and" \
         "$(cut -d' ' -f1-3 /proc/loadavg) at the end; the peers' BLAS (OpenBLAS) on" \
         "$OPENBLAS_NUM_THREADS thread(s). Debian packages:"
    dpkg-query -W -f='`${Package}` ${Version}, ' octave r-base-core r-cran-survey r-cran-sampling \
        python3-scipy python3-numpy libopenblas0-pthread | sed 's/, $/./'
    echo
} >"$notes"
"${octave[@]}" --path "$bench" "$bench/draw.m" "$results/maxent-bench.csv" "$results/maxent-bench.png"
"${octave[@]}" --path "$bench" --path "$root/bench/common" "$bench/table.m" "$results/maxent-bench.csv" "$results/maxent-bench.md" "$notes"
# The summary, made whole before its section of performance.md is replaced.
{
    "${octave[@]}" --path "$bench" --path "$root/bench/common" "$bench/summary.m" "$results/maxent-bench.csv"
    echo
    cat "$notes"
} >"$out/summary.md"
"$root/scripts/write-section.sh" "$performance" maxent-peers <"$out/summary.md"
