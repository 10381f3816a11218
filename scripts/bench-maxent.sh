#!/usr/bin/env bash
# maxentWeights against its peers and its floor, in one run on the same
# generated data (bench/maxent/compare.m): R's survey::calibrate and
# sampling::calib with raking, Octave's fminunc, scipy's trust-exact and
# numpy's Newton on the dual (F as K x n, OpenBLAS on 1 thread and on 8),
# at K = 1 getLambdaGamma, and the floor's passes, at n = 1e3, 1e5, 1e6 and
# K = 1, 2, 5, 20 (and 200 at n = 1e5). maxentWeights takes part once the
# build has its MEX file; until then its rows say n/a. Installs the peers
# from Debian, builds in build/ (or $QEL_BUILD_DIR), keeps the generated
# problems in build/bench-maxent/data and writes docs/maxent-bench.csv, the
# plot docs/maxent-bench.png, the tables docs/maxent-bench.md and their
# summary in docs/performance.md (the section maxent-peers).
#   bash scripts/bench-maxent.sh           the whole run (about 15 minutes)
#   bash scripts/bench-maxent.sh --quick   n = 1e3 only, one round, written
#                                          to build/bench-maxent/ instead,
#                                          the summary into a copy of
#                                          docs/performance.md there
#   bash scripts/bench-maxent.sh --penalised
#                                          the penalised fit alone against
#                                          scipy (bench/maxent/penalised.m,
#                                          a few minutes), its table in
#                                          docs/penalised-bench.md
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_BUILD_DIR:-$root/build}
out=$build/bench-maxent
bench=$root/bench/maxent
octave=(octave-cli --no-gui --norc --no-history --quiet)
mode=()
results=$root/docs
performance=$root/docs/performance.md
penalised=false
if [ "${1:-}" = "--penalised" ]; then
    penalised=true
elif [ "${1:-}" = "--quick" ]; then
    mode=(quick)
    results=$out
    performance=$out/performance.md
fi

"$root/scripts/deps.sh"
. "$root/scripts/apt-packages.sh"
# fminunc is in core Octave; R's peers and scipy's come from Debian too.
installMissing octave r-base-core r-cran-survey r-cran-sampling python3-scipy python3-numpy

if $penalised; then
    QEL_BUILD_DIR=$build "$root/scripts/build.sh" --target maxentWeights_octave >/dev/null
    mkdir -p "$out"
    unset OPENBLAS_NUM_THREADS OMP_NUM_THREADS
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    "${octave[@]}" --path "$build/octave" --path "$bench" --path "$root/bench/common" "$bench/penalised.m" \
        "$out/data" "$out/penalised.md" "$bench/penalisedPeers.py"
    {
        echo "# The penalised fit against scipy"
        echo
        echo "maxentWeights (F, targets, prior, 'Sigma', s, 'Theta', theta) on 8 threads against scipy's"
        echo "trust-exact on the same penalised dual (F as K x n, OpenBLAS on 1 thread and on 8), on the"
        echo "problems of bench/maxent/makeCase.m, sigma a tenth of each feature's standard deviation,"
        echo "theta 0.01; at n = 1e6, K = 20 also a scan of 10 thetas in one call and one exact solve."
        echo "Medians of interleaved rounds (bench/maxent/penalised.m says how); \"vs ours\" is a peer's"
        echo "median over that of the single penalised solve; the condition miss is the largest"
        echo "|t - p'f - theta sigma^2 lambda| over each feature's range, the p gap scipy's largest"
        echo "|p - p_ours| over max (p_ours)."
        echo
        cat "$out/penalised.md"
        echo
        echo "Measured on $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)," \
             "$(nproc) cores, shared with other work, $(date -u +%Y-%m-%d), load average $load at the start and" \
             "$(cut -d' ' -f1-3 /proc/loadavg) at the end, by \`bash scripts/bench-maxent.sh --penalised\`." \
             "The peers' BLAS: $(readlink -f /usr/lib/x86_64-linux-gnu/libblas.so.3 2>/dev/null || echo unknown)."
    } >"$root/docs/penalised-bench.md"
    exit 0
fi

# Every MEX function the build describes, maxentWeights among them once the
# build has it.
QEL_BUILD_DIR=$build "$root/scripts/build.sh" --target getLambdaGamma_octave >/dev/null
targets=()
for name in $(sed -n 's/^QEL_MEX_FUNCTIONS = //p' "$build/mexbuild.mk"); do
    targets+=("${name}_octave")
done
# The floor's passes (linking OpenBLAS) come with the benchmarks.
QEL_BUILD_DIR=$build "$root/scripts/build.sh" --target "${targets[@]}" floor_passes >/dev/null

# The host's copy of a result: the empty MEX file with the flags of the real
# ones (mkoctfile's GCC).
mkdir -p "$out" "$results"
if [ "$performance" != "$root/docs/performance.md" ]; then
    cp "$root/docs/performance.md" "$performance"
fi
flags="$(sed -n 's/^QEL_MEX_CXXFLAGS = //p' "$build/mexbuild.mk") $(sed -n 's/^QEL_MEX_CXXFLAGS_GNU = //p' "$build/mexbuild.mk")"
(cd "$out" && CXXFLAGS="$flags" mkoctfile --mex -o emptyMex.mex "$root/bench/octave/emptyMex.cpp")

# Each peer process sets its own BLAS threads (compare.m); this one and R's
# run with OpenBLAS as Debian ships it.
unset OPENBLAS_NUM_THREADS OMP_NUM_THREADS
load=$(cut -d' ' -f1-3 /proc/loadavg)
"${octave[@]}" --path "$build/octave" --path "$out" --path "$bench" --path "$root/bench/common" "$bench/compare.m" \
    "$out/data" "$results/maxent-bench.csv" "$bench/peers.py" "$bench/peers.R" \
    "$build/bench/maxent/floor_passes" "${mode[@]}"

notes=$out/notes.md
{
    echo "Measured on $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)," \
         "$(nproc) cores, $(date -u +%Y-%m-%d), load average $load at the start and" \
         "$(cut -d' ' -f1-3 /proc/loadavg) at the end, by \`bash scripts/bench-maxent.sh\`." \
         "The peers' BLAS: $(readlink -f /usr/lib/x86_64-linux-gnu/libblas.so.3 2>/dev/null || echo unknown). Debian packages:"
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
