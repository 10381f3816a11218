#!/usr/bin/env bash
# Octave timings: getLambdaGamma.mex against Octave's fminbnd on the same
# objective, an empty MEX call, and scipy's bounded minimiser and brentq on
# the dual (Debian's python3-scipy, run from the same octave-cli process
# between our batches, on the same values); then 10,000 targets in one
# getLambdaGammaMany call against a loop of getLambdaGamma calls, parcellfun
# and scipy. Writes docs/octave-bench.csv, the plot docs/octave-bench.png,
# docs/octave-bench-many.csv and their tables in docs/performance.md; builds
# in build/ (or $QEL_BUILD_DIR). Ends with scripts/bench-maxent.sh
# (docs/maxent-bench.*, and its summary in docs/performance.md), unless
# given --no-maxent.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_BUILD_DIR:-$root/build}
out=$build/bench-octave
octave=(octave-cli --no-gui --norc --no-history --quiet)
load=$(cut -d' ' -f1-3 /proc/loadavg)

"$root/scripts/deps.sh"
. "$root/scripts/apt-packages.sh"
installMissing python3-scipy python3-numpy
(cd "$root" && cmake --preset default -B "$build" >/dev/null)
read -ra functions <<<"$(sed -n 's/^QEL_MEX_FUNCTIONS = //p' "$build/mexbuild.mk")"
QEL_BUILD_DIR=$build "$root/scripts/build.sh" --target "${functions[@]/%/_octave}" >/dev/null

# The empty MEX file with the flags of the real one (mkoctfile's GCC).
mkdir -p "$out" "$root/docs"
flags="$(sed -n 's/^QEL_MEX_CXXFLAGS = //p' "$build/mexbuild.mk") $(sed -n 's/^QEL_MEX_CXXFLAGS_GNU = //p' "$build/mexbuild.mk")"
(cd "$out" && CXXFLAGS="$flags" mkoctfile --mex -o emptyMex.mex "$root/bench/octave/emptyMex.cpp")

"${octave[@]}" --path "$build/octave" --path "$out" --path "$root/bench/common" \
    "$root/bench/octave/compare.m" "$root/docs/octave-bench.csv" "$root/bench/octave/scipy_peers.py"
"${octave[@]}" "$root/bench/octave/plot.m" "$root/docs/octave-bench.csv" "$root/docs/octave-bench.png"
"${octave[@]}" --path "$build/octave" --path "$out" \
    "$root/bench/octave/many.m" "$root/docs/octave-bench-many.csv" "$root/bench/octave/scipy_peers.py"

# The tables into docs/performance.md, each between its markers, with the
# machine they were measured on. Each table is made whole before its
# section is replaced, so a failure leaves the figures before it in place.
notes="Measured on $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), $(nproc) cores,
$(date -u +%Y-%m-%d), load average $load at the start and $(cut -d' ' -f1-3 /proc/loadavg) at the end;
$(dpkg-query -W -f='`${Package}` ${Version}, ' octave python3-scipy python3-numpy | sed 's/, $/./')"
table() {
    "${octave[@]}" --path "$root/bench/common" "$root/bench/octave/table.m" "$1" "$2"
    printf '\n%s\n' "$notes"
}
table calls "$root/docs/octave-bench.csv" >"$out/calls.md"
"$root/scripts/write-section.sh" "$root/docs/performance.md" octave-calls <"$out/calls.md"
table many "$root/docs/octave-bench-many.csv" >"$out/many.md"
"$root/scripts/write-section.sh" "$root/docs/performance.md" octave-many <"$out/many.md"

# maxentWeights against its peers (R, scipy, fminunc), on their own data.
if [ "${1:-}" != "--no-maxent" ]; then
    "$root/scripts/bench-maxent.sh"
fi
