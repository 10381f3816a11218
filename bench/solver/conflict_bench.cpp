// What naming the constraints of a verdict of no weighting costs: the
// Lalonde case (its data written by R at run time, as the test reads it),
// the whole call and the conflict's search alone, at 39 and 40 moments;
// and generated problems of many columns, up to the limit the search
// keeps to.

#include "Conflict.h"
#include "Lalonde.h"
#include "MaxentWeights.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

lalonde::Case const& lalondeCase()
{
    static lalonde::Case const c = [] {
        lalonde::Case read = lalonde::read("/tmp");
        if (read.rows == 0) {
            std::fprintf(stderr, "the Lalonde case needs Rscript with r-cran-matchit\n");
            std::abort();
        }
        return read;
    }();
    return c;
}

// The call, and the search alone, at the first K moments.
void BM_lalonde(benchmark::State& state, bool searchOnly)
{
    lalonde::Case const& c = lalondeCase();
    std::size_t const K = static_cast<std::size_t>(state.range(0));
    qel::MaxentProblemView const view{c.features.data(), c.rows, K, nullptr};
    std::vector<double> weights(c.rows);
    qel::MaxentResult result;
    qel::maxent::Conflict conflict;
    for (auto _ : state) {
        if (searchOnly)
            conflict = qel::maxent::conflictOf(view, c.targets.data());
        else
            result = qel::maxentWeights(view, c.targets.data(), weights.data());
        benchmark::DoNotOptimize(weights.data());
    }
    if (!searchOnly)
        conflict.columns = result.conflict, conflict.singleFixes = result.singleFixes;
    state.counters["conflict"] = static_cast<double>(conflict.columns.size());
    state.counters["singleFixes"] = static_cast<double>(conflict.singleFixes.size());
}

// n rows of K standard normal features whose targets are shifted by 0.3 of
// a standard deviation: beyond the rows' hull once K is large beside n.
void BM_generated(benchmark::State& state)
{
    std::size_t const n = static_cast<std::size_t>(state.range(0));
    std::size_t const K = static_cast<std::size_t>(state.range(1));
    std::mt19937_64 rng(28);
    std::normal_distribution<double> normal;
    std::vector<double> f(n * K), t(K);
    for (double& v : f)
        v = normal(rng);
    for (std::size_t k = 0; k < K; ++k) {
        for (std::size_t i = 0; i < n; ++i)
            t[k] += f[k * n + i];
        t[k] = t[k] / static_cast<double>(n) + 0.3;
    }
    qel::MaxentProblemView const view{f.data(), n, K, nullptr};
    qel::maxent::Conflict conflict;
    for (auto _ : state)
        conflict = qel::maxent::conflictOf(view, t.data());
    state.counters["conflict"] = static_cast<double>(conflict.columns.size());
    state.counters["singleFixes"] = static_cast<double>(conflict.singleFixes.size());
    state.counters["sought"] = conflict.sought ? 1 : 0;
}

BENCHMARK_CAPTURE(BM_lalonde, call, false)->Arg(39)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_lalonde, searchOnly, true)->Arg(39)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_generated)
    ->Args({1000, 100})
    ->Args({2000, 300})
    ->Args({5000, 1000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
