// Distinct values of 1e6 elements beside std::sort + std::unique on a copy
// and beside an ordered set (a balanced tree) filled in storage order, for
// all-distinct values and for 1000 distinct values repeated.

#include "RealMatrix.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace {

// Three ways of getting the distinct values run on identical input, since inputValues reseeds its
// generator with the same constant on each call. Each is measured with arguments 0 and 1000, and
// the input is built before timing. Rates count input elements, not distinct ones, so the two
// arguments compare directly.
constexpr std::uint32_t elementCount = 1000000;

// range(0) distinct values (0 for all distinct), in random order.
std::vector<double> inputValues(std::int64_t distinct)
{
    std::mt19937_64 generator(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    // The upper bound is inclusive, so 1000 draws from 0 to 999. With distinct = 0 the max lifts
    // -1 to 0, because the distribution needs a lower bound no greater than its upper one.
    std::uniform_int_distribution<std::int64_t> pick(0, std::max<std::int64_t>(distinct - 1, 0));
    std::vector<double> values(elementCount);
    for (double& value : values)
        value = distinct == 0 ? uniform(generator) : static_cast<double>(pick(generator));
    return values;
}

void BM_Unique(benchmark::State& state)
{
    std::vector<double> const values = inputValues(state.range(0));
    qel::RealMatrix m;
    m.swallowFlatArray(values.data(), elementCount);
    // Declared outside the loop, so the same result object is passed to every call.
    qel::RealMatrix out;
    for (auto _ : state) {
        m.unique(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * elementCount);
}
BENCHMARK(BM_Unique)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_SortUnique(benchmark::State& state)
{
    std::vector<double> const values = inputValues(state.range(0));
    for (auto _ : state) {
        // A fresh copy each time keeps the input unsorted; sorting in place would hand later
        // iterations sorted data.
        std::vector<double> copy(values);
        std::sort(copy.begin(), copy.end());
        // std::unique drops only adjacent equals, hence the sort first; erase then cuts the
        // leftover tail.
        copy.erase(std::unique(copy.begin(), copy.end()), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * elementCount);
}
BENCHMARK(BM_SortUnique)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_OrderedSet(benchmark::State& state)
{
    std::vector<double> const values = inputValues(state.range(0));
    for (auto _ : state) {
        // The set discards repeats on insertion, so 1000 distinct values need at most 1000 nodes.
        std::set<double> const held(values.begin(), values.end());
        std::vector<double> const ascending(held.begin(), held.end());
        benchmark::DoNotOptimize(ascending.data());
    }
    state.SetItemsProcessed(state.iterations() * elementCount);
}
BENCHMARK(BM_OrderedSet)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
