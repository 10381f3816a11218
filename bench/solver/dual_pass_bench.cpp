// One pass of the dual over one feature with a prior, in ns per row: the
// evaluator's sums (a Newton step's cost) and its final weights, with each
// chunk shifted by its own largest exponent (three sweeps a chunk) and with
// the shift known beforehand (one sweep); and one pass with every sum over
// many features, at the rate of its K(K+1)/2 moments (GFLOP/s of n K (K +
// 1) flops). QEL_NUM_THREADS sets the team.

#include "Centring.h"
#include "DualEvaluator.h"
#include "ThreadCount.h"
#include "ThreadTeam.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

struct Rows {
    std::vector<double> x;
    std::vector<double> prior;
};

// A skewed feature and a lognormal prior, as the solve's benchmark has.
Rows rowsOf(std::size_t n)
{
    std::mt19937_64 random(7);
    std::lognormal_distribution<double> skewed(0.0, 1.0);
    Rows r{std::vector<double>(n), std::vector<double>(n)};
    for (std::size_t i = 0; i < n; ++i) {
        r.x[i] = skewed(random);
        r.prior[i] = skewed(random);
    }
    return r;
}

using OneFeature = qel::DualEvaluator::OneFeature;

void perRow(benchmark::State& state, std::size_t n)
{
    state.counters["ns_per_row"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// range(0): rows; range(1): 0 for shiftPerChunk, 1 for knownShift.
struct Pass {
    Rows rows;
    qel::DualProblem problem;
    qel::ThreadTeam team;
    qel::DualEvaluator evaluator;
    double mu = 0.8; // a Newton step's weights: the largest about e^1.6 times the least

    static qel::DualProblem problemOf(Rows const& r)
    {
        qel::DualProblem p;
        p.features = r.x.data();
        p.rows = r.x.size();
        p.cols = 1;
        p.prior = r.prior.data();
        auto const [lo, hi] = std::minmax_element(r.x.begin(), r.x.end());
        p.centrings.emplace_back(*lo, *hi, 1.5);
        return p;
    }

    explicit Pass(benchmark::State const& state)
        : rows(rowsOf(static_cast<std::size_t>(state.range(0)))), problem(problemOf(rows)),
          team(qel::threadCount()),
          evaluator(problem, team, state.range(1) == 0 ? OneFeature::shiftPerChunk : OneFeature::knownShift)
    {
    }
};

void BM_dualSums(benchmark::State& state)
{
    Pass pass(state);
    qel::DualEvaluation at;
    for (auto _ : state) {
        pass.evaluator.evaluate(&pass.mu, at);
        benchmark::DoNotOptimize(at.total);
    }
    perRow(state, pass.problem.rows);
}

void BM_dualWeights(benchmark::State& state)
{
    Pass pass(state);
    qel::DualEvaluation at;
    pass.evaluator.evaluate(&pass.mu, at);
    std::vector<double> p(pass.problem.rows);
    for (auto _ : state) {
        benchmark::DoNotOptimize(pass.evaluator.weights(&pass.mu, at, p.data()));
        benchmark::ClobberMemory();
    }
    perRow(state, pass.problem.rows);
}

// range(0): rows; range(1): features, skewed values with a lognormal prior.
void BM_dualMoments(benchmark::State& state)
{
    std::size_t const n = static_cast<std::size_t>(state.range(0));
    std::size_t const k = static_cast<std::size_t>(state.range(1));
    std::mt19937_64 random(11);
    std::lognormal_distribution<double> skewed(0.0, 1.0);
    std::vector<double> x(n * k), prior(n);
    for (double& v : x)
        v = skewed(random);
    for (double& q : prior)
        q = skewed(random);
    qel::DualProblem problem;
    problem.features = x.data();
    problem.rows = n;
    problem.cols = k;
    problem.prior = prior.data();
    for (std::size_t f = 0; f < k; ++f) {
        auto const [lo, hi] = std::minmax_element(x.begin() + f * n, x.begin() + (f + 1) * n);
        problem.centrings.emplace_back(*lo, *hi, 1.5);
    }
    qel::ThreadTeam team(qel::threadCount());
    qel::DualEvaluator evaluator(problem, team);
    std::vector<double> mu(k, 0.5 / static_cast<double>(k));
    qel::DualEvaluation at;
    for (auto _ : state) {
        evaluator.evaluate(mu.data(), at);
        benchmark::DoNotOptimize(at.moments.data());
    }
    state.counters["GFLOPs"] = benchmark::Counter(static_cast<double>(n * k * (k + 1)) * 1e-9,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_dualSums)->ArgsProduct({{1000, 100000, 1000000}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dualWeights)->ArgsProduct({{1000, 100000, 1000000}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dualMoments)->ArgsProduct({{50000}, {5, 20, 200}})->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
