// getLambdaGamma against its floor: the same search over an objective that
// does the same arithmetic, in the same order, in fused loops over one
// preallocated buffer instead of matrices.

#include "GetLambdaGamma.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using qel::RealMatrix;

RealMatrix valuesOf(std::size_t n)
{
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<double> xs(n);
    for (double& x : xs)
        x = uniform(random);
    xs[0] = 0.05; // the target lies inside the values' range at every n
    xs[n - 1] = 0.95;
    RealMatrix m;
    m.swallowFlatArray(xs.data(), static_cast<std::uint32_t>(n));
    return m;
}

constexpr double target = 0.3;
std::vector<double> scratch;  // the weights of the fused objective
long evaluations = 0;

double fusedObjective(double lambda, RealMatrix const& values, double t)
{
    ++evaluations;
    double const* x = values.data();
    std::size_t const n = values.elementCount();
    double* w = scratch.data();
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        w[i] = std::exp(lambda * x[i]);
        total = total + w[i];
    }
    if (total < 1e-10)
        return std::numeric_limits<double>::infinity();
    double mean = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        mean = mean + ((w[i] / total) * x[i] + 0.0);
    return std::fabs(mean - t);
}

double countedObjective(double lambda, RealMatrix const& values, double t)
{
    ++evaluations;
    return qel::meanConstraintFxn(lambda, values, t);
}

double fusedLambda(RealMatrix const& values)
{
    return qel::brent(fusedObjective, values, target, -100.0, 0.0, 100.0, 1e-8, 100);
}

// getLambdaGamma once per iteration; the lambda of the last.
double timedLambda(benchmark::State& state, RealMatrix const& values, double t)
{
    double lambda = 0.0;
    double gamma = 0.0;
    for (auto _ : state) {
        qel::getLambdaGamma(values, t, lambda, gamma);
        benchmark::DoNotOptimize(lambda);
        benchmark::DoNotOptimize(gamma);
    }
    return lambda;
}

void BM_getLambdaGamma(benchmark::State& state)
{
    RealMatrix const values = valuesOf(static_cast<std::size_t>(state.range(0)));
    double const lambda = timedLambda(state, values, target);
    evaluations = 0;
    double const counted = qel::brent(countedObjective, values, target, -100.0, 0.0, 100.0, 1e-8, 100);
    state.counters["evaluations"] = static_cast<double>(evaluations);
    state.counters["ns_per_eval_per_value"] = benchmark::Counter(
        static_cast<double>(evaluations + 1) * static_cast<double>(values.elementCount()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    if (std::memcmp(&counted, &lambda, sizeof lambda) != 0) {
        std::fprintf(stderr, "the counted search disagrees with getLambdaGamma\n");
        std::abort();
    }
}

// The same search and the gamma pass, with fused loops: the floor.
void BM_fusedFloor(benchmark::State& state)
{
    RealMatrix const values = valuesOf(static_cast<std::size_t>(state.range(0)));
    scratch.assign(values.elementCount(), 0.0);
    double lambda = 0.0;
    double gamma = 0.0;
    for (auto _ : state) {
        lambda = fusedLambda(values);
        double total = 0.0;
        for (std::size_t i = 0; i < values.elementCount(); ++i)
            total = total + std::exp(lambda * values.data()[i]);
        gamma = 1.0 / total;
        benchmark::DoNotOptimize(lambda);
        benchmark::DoNotOptimize(gamma);
    }
    double expectedLambda = 0.0;
    double expectedGamma = 0.0;
    qel::getLambdaGamma(values, target, expectedLambda, expectedGamma);
    if (std::memcmp(&expectedLambda, &lambda, sizeof lambda) != 0
        || std::memcmp(&expectedGamma, &gamma, sizeof gamma) != 0) {
        std::fprintf(stderr, "the fused floor computes other bits than getLambdaGamma\n");
        std::abort();
    }
    evaluations = 0;
    fusedLambda(values);
    state.counters["evaluations"] = static_cast<double>(evaluations);
    state.counters["ns_per_eval_per_value"] = benchmark::Counter(
        static_cast<double>(evaluations + 1) * static_cast<double>(values.elementCount()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Targets the search misses, so the root finder runs after it: values 1, 2,
// 3 with mean 2.5 (the search walks to its bracket's end), and the uniform
// values 1000 above the origin with the mean 1000.45 (every weight of the
// search is below its vanishing threshold).
void BM_mendedTriple(benchmark::State& state)
{
    double const triple[] = {1.0, 2.0, 3.0};
    RealMatrix values;
    values.swallowFlatArray(triple, 3);
    double const lambda = timedLambda(state, values, 2.5);
    if (!(std::fabs(lambda - std::log((1.0 + std::sqrt(13.0)) / 2.0)) < 1e-12)) {
        std::fprintf(stderr, "the mended triple misses its root\n");
        std::abort();
    }
}

void BM_mendedOffset(benchmark::State& state)
{
    RealMatrix values = valuesOf(static_cast<std::size_t>(state.range(0)));
    values += 1000.0;
    if (timedLambda(state, values, 1000.45) == -1.7e308) {
        std::fprintf(stderr, "the offset values got no weighting\n");
        std::abort();
    }
}

// Many targets over the same values, the threads shared as pays: where
// they start (run with QEL_NUM_THREADS=1 and the default, and compare).
void BM_getLambdaGammaMany(benchmark::State& state)
{
    std::size_t const count = static_cast<std::size_t>(state.range(0));
    RealMatrix const values = valuesOf(static_cast<std::size_t>(state.range(1)));
    std::vector<double> targets(count), lambdas(count), gammas(count);
    for (std::size_t k = 0; k < count; ++k)
        targets[k] = 0.1 + 0.8 * static_cast<double>(k) / static_cast<double>(count);
    for (auto _ : state) {
        qel::getLambdaGammaMany(values, targets.data(), count, lambdas.data(), gammas.data());
        benchmark::DoNotOptimize(lambdas.data());
    }
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (long n : {3L, 1000L, 100000L, 1000000L, 10000000L})
        b->Arg(n);
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_getLambdaGamma)->Apply(sizes);
BENCHMARK(BM_fusedFloor)->Apply(sizes);
BENCHMARK(BM_getLambdaGammaMany)
    ->ArgsProduct({{2, 16, 64, 256, 1024}, {3, 100, 1000, 8000}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_mendedTriple)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_mendedOffset)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
