#!/usr/bin/env bash
# calibrateWeights with a sparse X against R's survey::rake (iterative
# proportional fitting) on categorical margins, in one run: n = 1e6 units
# raked to three factors of 100, 1,000 and 10,000 levels (K = 11,100, 3e6
# entries), and of 10, 100 and 1,000 levels (K = 1,110). Each round runs
# every case once, ours (8 threads, in an octave-cli of its own) and then
# R's, so that the two see the same load; the table gives the medians of
# the rounds. R's rake is run under a limit of its address space
# (QEL_RAKE_MEMORY_KB, default 8 GiB): on the finest margins it does not fit
# (it took 23 GB at n = 1e4 before it was killed), and the table says so.
# Ours reports its peak resident memory beyond what its process held before
# the call, against the input's size (glibc keeps large blocks mapped only
# while they live: MALLOC_MMAP_THRESHOLD_ is fixed so that a freed block is
# given back). On the finest margins each round also runs maxentWeights on
# the same sparse F (the prior d, the margins' shares as targets: the same
# weights' problem), its row against calibrateWeights' of the same rounds.
# Builds calibrateWeights and maxentWeights for Octave in build/ (or
# $QEL_BUILD_DIR), keeps the data in its bench-sparse/ and writes
# docs/sparse-bench.md.
#   bash scripts/bench-sparse.sh            5 rounds
#   QEL_BENCH_ROUNDS=3 bash scripts/bench-sparse.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_BUILD_DIR:-$root/build}
out=$build/bench-sparse
bench=$root/bench/sparse
rounds=${QEL_BENCH_ROUNDS:-5}
rakeMemory=${QEL_RAKE_MEMORY_KB:-8388608}
octave=(octave-cli --no-gui --norc --no-history --quiet)
report=$root/docs/sparse-bench.md

. "$root/scripts/apt-packages.sh"
installMissing octave r-base-core r-cran-survey
QEL_BUILD_DIR=$build "$root/scripts/build.sh" --target calibrateWeights_octave maxentWeights_octave >/dev/null
mkdir -p "$out"
load=$(cut -d' ' -f1-3 /proc/loadavg)
# R's BLAS on one thread, as the other benchmarks run it: rake does not
# call it.
export OPENBLAS_NUM_THREADS=${QEL_PEER_BLAS_THREADS:-1}

cases=(fine coarse)
declare -A levels=([fine]="100 1000 10000" [coarse]="10 100 1000")
for c in "${cases[@]}"; do
    if [ ! -f "$out/$c/size.txt" ]; then
        "${octave[@]}" --path "$bench" --eval "makeMargins ('$out/$c', 1e6, [${levels[$c]}], 1)" 2>/dev/null
    fi
    : >"$out/$c.ours"
    : >"$out/$c.rake"
done
: >"$out/fine.maxent"


for ((r = 1; r <= rounds; r++)); do
    for c in "${cases[@]}"; do
        MALLOC_MMAP_THRESHOLD_=65536 MALLOC_TRIM_THRESHOLD_=65536 \
            "${octave[@]}" --path "$build/octave" --path "$bench" \
            --eval "sparseOurs ('$out/$c', 8)" 2>/dev/null | tail -1 >>"$out/$c.ours"
        if [ "$c" = fine ]; then
            MALLOC_MMAP_THRESHOLD_=65536 MALLOC_TRIM_THRESHOLD_=65536 \
                "${octave[@]}" --path "$build/octave" --path "$bench" \
                --eval "sparseOurs ('$out/$c', 8, 'maxentWeights')" 2>/dev/null | tail -1 >>"$out/fine.maxent"
        fi
        if (ulimit -v "$rakeMemory"; Rscript "$bench/sparseRake.R" "$out/$c" 100) >"$out/$c.rake.line" 2>"$out/$c.rake.err"; then
            tail -1 "$out/$c.rake.line" >>"$out/$c.rake"
        else
            echo "failed" >>"$out/$c.rake"
        fi
    done
done

# The median of column COL of FILE (its numeric lines).
median() {
    awk -v col="$2" '$1 != "failed" { print $col }' "$1" | sort -g |
        awk '{ v[NR] = $1 } END { if (NR == 0) print "n/a"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

{
    echo "# calibrateWeights with a sparse X against R's rake"
    echo
    echo "Raking of n = 1e6 units to the margins of three factors (every level a"
    echo "column of indicators, X sparse), totals met by g from 0.7 to 1.4, design"
    echo "weights from 1 to 50 (\`bench/sparse/makeMargins.m\`). calibrateWeights on 8"
    echo "threads (\`bench/sparse/sparseOurs.m\`), converged to every total within 1e-10"
    echo "of its level's sum of design weights; R's \`survey::rake\` with epsilon at 1e-10"
    echo "of the smallest level's sum of design weights, at most 100 iterations"
    echo "(\`bench/sparse/sparseRake.R\`), its address space limited to $((rakeMemory / 1048576)) GiB. Medians of"
    echo "$rounds interleaved rounds; the residual is the largest miss of a total over its"
    echo "level's sum of design weights, measured by each from the weights."
    echo
    echo "| levels | K | entries | ours (s) | iterations | residual | memory beyond the input | rake (s) | rake's residual | rake / ours |"
    echo "|---|---|---|---|---|---|---|---|---|---|"
    for c in "${cases[@]}"; do
        ours=$(median "$out/$c.ours" 1)
        input=$(median "$out/$c.ours" 2)
        beyond=$(median "$out/$c.ours" 3)
        iterations=$(median "$out/$c.ours" 5)
        residual=$(median "$out/$c.ours" 6)
        rake=$(median "$out/$c.rake" 1)
        rakeResidual=$(median "$out/$c.rake" 2)
        K=$(echo ${levels[$c]} | awk '{ s = 0; for (i = 1; i <= NF; i++) s += $i; print s }')
        memory=$(awk -v b="$beyond" -v i="$input" 'BEGIN { printf "%.0f MB (%.2f x the input, %.0f MB)", b / 1e6, b / i, i / 1e6 }')
        if [ "$rake" = "n/a" ]; then
            why=$(grep -m1 -o 'cannot allocate vector of size [^ ]* [A-Za-z]*' "$out/$c.rake.err" || echo "failed")
            ratio="rake fails: $why"
            rake="n/a"
            rakeResidual="n/a"
        else
            ratio=$(awk -v a="$rake" -v b="$ours" 'BEGIN { printf "%.1f", a / b }')
        fi
        echo "| ${levels[$c]// /, } | $K | 3,000,000 | $ours | $iterations | $residual | $memory | $rake | $rakeResidual | $ratio |"
    done
    echo
    echo "## maxentWeights with the same sparse F"
    echo
    echo "The finest margins again, as the minimum cross-entropy weighting from the prior d"
    echo "to the margins' shares (the totals over their sum; \`sparseOurs.m\` with"
    echo "\`'maxentWeights'\`): the raking of [1 F] on calibrateWeights' sparse engine, the"
    echo "column of ones not stored. Run in the same rounds, right after calibrateWeights;"
    echo "the residual is the largest miss of a target over its column's range (1 for an"
    echo "indicator), measured from the weights."
    echo
    echo "| levels | K | entries | maxentWeights (s) | exit flag | iterations | residual | memory beyond the input | calibrateWeights (s) | maxent / calibrate (median of the rounds' ratios) |"
    echo "|---|---|---|---|---|---|---|---|---|---|"
    mSeconds=$(median "$out/fine.maxent" 1)
    mInput=$(median "$out/fine.maxent" 2)
    mBeyond=$(median "$out/fine.maxent" 3)
    mFlag=$(median "$out/fine.maxent" 4)
    mIterations=$(median "$out/fine.maxent" 5)
    mResidual=$(median "$out/fine.maxent" 6)
    cSeconds=$(median "$out/fine.ours" 1)
    mMemory=$(awk -v b="$mBeyond" -v i="$mInput" 'BEGIN { printf "%.0f MB (%.2f x the input, %.0f MB)", b / 1e6, b / i, i / 1e6 }')
    # The median of the rounds' own ratios, each of two runs side by side.
    paste -d' ' "$out/fine.maxent" "$out/fine.ours" | awk '{ print $1 / $7 }' >"$out/fine.ratio"
    mRatio=$(median "$out/fine.ratio" 1 | awk '{ printf "%.2f", $1 }')
    echo "| ${levels[fine]// /, } | 11100 | 3,000,000 | $mSeconds | $mFlag | $mIterations | $mResidual | $mMemory | $cSeconds | $mRatio |"
    echo
    echo "Where rake fails, it asks for more memory than the limit: on the finest margins"
    echo "at n = 1e6 a vector of 8 GB, and without a limit, at n = 1e4, it grew to 23 GB"
    echo "in 285 s before the system ended it (a run of its own, not repeated here: it"
    echo "starves a shared machine)."
    echo
    echo "Measured on $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), $(nproc) cores,"
    echo "$(date -u +%Y-%m-%d), load average $load at the start and $(cut -d' ' -f1-3 /proc/loadavg) at the end"
    echo "(the machine shared with other work). Command: \`bash scripts/bench-sparse.sh\`"
    echo "(QEL_BENCH_ROUNDS=$rounds). Debian packages:"
    dpkg-query -W -f='`${Package}` ${Version}, ' octave r-base-core r-cran-survey | sed 's/, $/./'
    echo
    echo
    echo "Each round's lines (ours and maxent: seconds, input bytes, bytes beyond, exit"
    echo "flag, iterations, residual; rake: seconds, residual):"
    echo
    echo '```'
    for c in "${cases[@]}"; do
        sed "s/^/$c ours: /" "$out/$c.ours"
        sed "s/^/$c rake: /" "$out/$c.rake"
    done
    sed "s/^/fine maxent: /" "$out/fine.maxent"
    echo '```'
} >"$report"
cat "$report"
