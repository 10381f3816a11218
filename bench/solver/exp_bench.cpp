// expArray against a loop of the C library's exp on the same arguments, in
// ns per value. Run it under GLIBC_TUNABLES=glibc.cpu.hwcaps=-FMA,-AVX2 too
// to time the kernel that follows the library's build without FMA.

#include "VectorExp.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// What the objective hands exp: lambda x_i over the search's bracket.
std::vector<double> argumentsOf(std::size_t n)
{
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> uniform(-50.0, 50.0);
    std::vector<double> xs(n);
    for (double& x : xs)
        x = uniform(random);
    return xs;
}

void perValue(benchmark::State& state, std::size_t n)
{
    state.counters["ns_per_value"] = benchmark::Counter(
        static_cast<double>(n),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_libraryExpLoop(benchmark::State& state)
{
    std::vector<double> const in = argumentsOf(static_cast<std::size_t>(state.range(0)));
    std::vector<double> out(in.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < in.size(); ++i)
            out[i] = std::exp(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    perValue(state, in.size());
}

void BM_expArray(benchmark::State& state)
{
    std::vector<double> const in = argumentsOf(static_cast<std::size_t>(state.range(0)));
    std::vector<double> out(in.size());
    for (auto _ : state) {
        qel::expArray(in.data(), out.data(), in.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    perValue(state, in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        double const expected = std::exp(in[i]);
        if (std::memcmp(&expected, &out[i], sizeof expected) != 0) {
            std::fprintf(stderr, "expArray differs from the library's exp at %a\n", in[i]);
            std::abort();
        }
    }
    state.SetLabel(qel::vectorExpActive() ? "vector kernel" : "library's exp");
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(1000)->Arg(100000)->Repetitions(9)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_libraryExpLoop)->Apply(sizes);
BENCHMARK(BM_expArray)->Apply(sizes);

} // namespace

BENCHMARK_MAIN();
