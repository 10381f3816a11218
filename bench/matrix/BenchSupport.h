#pragma once

// Shared by the matrix benchmarks: operands filled with the same values and,
// for the products, the sizes measured and the GFLOP/s counter.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace matrixbench {

inline std::vector<double> randomValues(std::size_t count, unsigned seed)
{
    std::mt19937_64 generator(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> values(count);
    for (double& value : values)
        value = uniform(generator);
    return values;
}

// One multiplication and one addition per term, n^3 terms.
inline void countFlops(benchmark::State& state, std::int64_t n)
{
    state.counters["GFLOPS"] = benchmark::Counter(
        2.0 * static_cast<double>(n) * static_cast<double>(n) * static_cast<double>(n) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace matrixbench

#define QEL_PRODUCT_SIZES Arg(64)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond)
