// maxentWeights on problems like the peer benchmark's (bench/maxent/makeCase.m):
// a lognormal prior, features cycling through a skewed ratio, a 0/1 dummy,
// an offset age-like value and a skewed value in large units, and targets
// that are means under random positive weights tilted along the features.
// Run with QEL_NUM_THREADS=1 and without, and under perf to see where a
// solve's time goes.

#include "MaxentWeights.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

struct Case {
    std::size_t n = 0;
    std::size_t K = 0;
    std::vector<double> features; // n x K, column-major
    std::vector<double> prior;
    std::vector<double> targets;
};

Case caseOf(std::size_t n, std::size_t K)
{
    std::mt19937_64 random(1000 * K + n);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    Case c;
    c.n = n;
    c.K = K;
    c.prior.resize(n);
    for (double& q : c.prior)
        q = std::exp(0.6 * normal(random));
    c.features.resize(n * K);
    for (std::size_t k = 0; k < K; ++k) {
        double* const column = &c.features[k * n];
        double const share = 0.15 + 0.5 * uniform(random);
        for (std::size_t i = 0; i < n; ++i) {
            switch (k % 5) {
            case 0: column[i] = std::exp(0.75 * normal(random)); break;
            case 1:
            case 3: column[i] = uniform(random) < share ? 1.0 : 0.0; break;
            case 2: column[i] = 45.0 + 15.0 * normal(random); break;
            default: column[i] = 3e4 * std::exp(0.5 * normal(random)); break;
            }
        }
    }
    // Targets: means under the prior times random positive weights tilted
    // along a random direction of the standardised features.
    std::vector<double> direction(K), tilt(n, 0.0);
    for (double& d : direction)
        d = normal(random);
    for (std::size_t k = 0; k < K; ++k) {
        double const* const column = &c.features[k * n];
        double mean = 0.0, square = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            mean += column[i];
        mean /= static_cast<double>(n);
        for (std::size_t i = 0; i < n; ++i)
            square += (column[i] - mean) * (column[i] - mean);
        double const sd = std::max(std::sqrt(square / static_cast<double>(n)), 1e-300);
        for (std::size_t i = 0; i < n; ++i)
            tilt[i] += direction[k] * (column[i] - mean) / sd;
    }
    double spread = 0.0;
    for (double t : tilt)
        spread += t * t;
    spread = std::max(std::sqrt(spread / static_cast<double>(n)), 1e-300);
    std::vector<double> w(n);
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double const t = std::clamp(tilt[i] / spread, -3.0, 3.0);
        w[i] = c.prior[i] * uniform(random) * std::exp(0.3 * t);
        total += w[i];
    }
    c.targets.assign(K, 0.0);
    for (std::size_t k = 0; k < K; ++k) {
        for (std::size_t i = 0; i < n; ++i)
            c.targets[k] += w[i] * c.features[k * n + i];
        c.targets[k] /= total;
    }
    return c;
}

void BM_maxentWeights(benchmark::State& state)
{
    Case const c = caseOf(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    qel::MaxentProblemView const view{c.features.data(), c.n, c.K, c.prior.data()};
    std::vector<double> weights(c.n);
    qel::MaxentResult result;
    for (auto _ : state) {
        result = qel::maxentWeights(view, c.targets.data(), weights.data());
        benchmark::DoNotOptimize(weights.data());
    }
    if (result.status != qel::MaxentStatus::converged) {
        std::fprintf(stderr, "the generated problem did not converge: %s\n", result.message.c_str());
        std::abort();
    }
    state.counters["iterations"] = result.iterations;
    state.counters["residual"] = result.residual;
    state.counters["seconds_per_iteration"] = benchmark::Counter(
        result.iterations, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_maxentWeights)
    ->ArgsProduct({{1000, 100000, 1000000}, {1, 2, 5, 20}})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
