// calibrateWeights on generated samples: a constant column, indicators and
// skewed continuous columns, design weights from 1 to 50, and totals from g
// 0.7 or 1.7 as the first skewed column is below or above 100, so that
// bounds [0.6, 2] bind on many units, and [0.9, 1.2] cannot be met (the
// verdict -1, with the feasibility programme). Each
// method with those bounds (linear also without), at n = 1e3, 1e5, 1e6 and
// K = 5, 20, on the threads the second argument gives (0: the default).

#include "CalibrateWeights.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

struct Case {
    std::size_t n = 0;
    std::size_t K = 0;
    std::vector<double> x; // n x K, column-major
    std::vector<double> d;
    std::vector<double> totals;
};

Case const& caseOf(std::size_t n, std::size_t K)
{
    static std::vector<Case> made;
    for (Case const& c : made)
        if (c.n == n && c.K == K)
            return c;
    std::mt19937_64 random(n + 7 * K);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform;
    Case c;
    c.n = n;
    c.K = K;
    c.x.assign(n, 1.0);
    for (std::size_t k = 1; k < K; ++k)
        for (std::size_t i = 0; i < n; ++i)
            c.x.push_back(k % 2 == 1 ? (uniform(random) < 0.3 ? 1.0 : 0.0) : 100.0 * std::exp(0.5 * normal(random)));
    c.d.resize(n);
    for (double& w : c.d)
        w = 1.0 + 49.0 * uniform(random);
    c.totals.assign(K, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        double const g = K > 2 && c.x[2 * n + i] > 100.0 ? 1.7 : 0.7;
        for (std::size_t k = 0; k < K; ++k)
            c.totals[k] += c.d[i] * g * c.x[k * n + i];
    }
    made.push_back(std::move(c));
    return made.back();
}

void run(benchmark::State& state, char const* method, double L, double U)
{
    Case const& c = caseOf(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    double const bounds[2] = {L, U};
    bool const bounded = L < U;
    qel::CalibrationProblemView view;
    view.features = c.x.data();
    view.rows = c.n;
    view.cols = c.K;
    view.design = c.d.data();
    view.bounds = bounded ? bounds : nullptr;
    qel::CalibrationOptions options;
    options.method = method;
    options.threads = static_cast<std::size_t>(state.range(2));
    std::vector<double> w(c.n);
    qel::CalibrationResult result;
    for (auto _ : state) {
        result = qel::calibrateWeights(view, c.totals.data(), w.data(), options);
        benchmark::DoNotOptimize(w.data());
    }
    state.counters["exitflag"] = static_cast<double>(static_cast<int>(result.status));
    state.counters["iterations"] = result.iterations;
    state.counters["atBounds"] = static_cast<double>(result.atLower + result.atUpper);
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->ArgsProduct({{1000, 100000, 1000000}, {5, 20}, {1, 8}})->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK_CAPTURE(run, raking, "raking", 0.6, 2.0)->Apply(sizes);
BENCHMARK_CAPTURE(run, logit, "logit", 0.6, 2.0)->Apply(sizes);
BENCHMARK_CAPTURE(run, truncated, "truncated", 0.6, 2.0)->Apply(sizes);
BENCHMARK_CAPTURE(run, linearUnbounded, "linear", 0.0, 0.0)->Apply(sizes);
BENCHMARK_CAPTURE(run, rakingInfeasible, "raking", 0.9, 1.2)->Apply(sizes);

BENCHMARK_MAIN();
