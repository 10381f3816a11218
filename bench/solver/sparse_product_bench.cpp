// The passes of calibration over a sparse X, at n = 1e6 units and the
// indicators of three factors of 100, 1,000 and 10,000 levels (3e6
// entries): the row-major copy of the pattern, made once a solve; X v over
// rows with it, and, the other way, scattered by columns from the caller's
// arrays (one thread: shared, its sums' order would depend on the
// threads); X' y by columns. Each on the threads the argument gives.

#include "ChunkPasses.h"
#include "SparseFeatures.h"
#include "ThreadTeam.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

struct Margins {
    std::size_t n = 1000000;
    std::size_t K = 0;
    std::vector<double> values;
    std::vector<std::size_t> rows;
    std::vector<std::size_t> starts{0};
    std::vector<double> v, y;
    qel::CalibrationSparseX view() const { return {values.data(), rows.data(), starts.data()}; }
};

Margins const& margins()
{
    static Margins const made = [] {
        Margins m;
        std::mt19937_64 random(3);
        for (std::size_t levels : {100u, 1000u, 10000u}) {
            std::vector<std::vector<std::size_t>> units(levels);
            for (std::size_t i = 0; i < m.n; ++i)
                units[random() % levels].push_back(i);
            for (std::vector<std::size_t> const& level : units) {
                m.rows.insert(m.rows.end(), level.begin(), level.end());
                m.values.insert(m.values.end(), level.size(), 1.0);
                m.starts.push_back(m.rows.size());
            }
            m.K += levels;
        }
        std::uniform_real_distribution<double> uniform;
        for (std::size_t k = 0; k < m.K; ++k)
            m.v.push_back(uniform(random) - 0.5);
        for (std::size_t i = 0; i < m.n; ++i)
            m.y.push_back(uniform(random));
        return m;
    }();
    return made;
}

void rowMajorCopy(benchmark::State& state)
{
    Margins const& m = margins();
    qel::ThreadTeam team(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        qel::calibrate::SparseFeatures const x(m.view(), m.n, m.K, std::vector<double>(m.K, 1.0), team);
        benchmark::DoNotOptimize(&x);
    }
}

void rowProducts(benchmark::State& state)
{
    Margins const& m = margins();
    qel::ThreadTeam team(static_cast<unsigned>(state.range(0)));
    qel::calibrate::SparseFeatures const x(m.view(), m.n, m.K, std::vector<double>(m.K, 1.0), team);
    std::vector<double> u(m.n);
    std::size_t const chunks = qel::calibrate::chunkCount(m.n);
    for (auto _ : state) {
        team.forEachOf(m.n, chunks, [&](std::size_t c) {
            std::size_t const begin = c * qel::calibrate::chunkRows;
            x.rowProducts(m.v.data(), begin, std::min(m.n, begin + qel::calibrate::chunkRows), u.data() + begin);
        });
        benchmark::DoNotOptimize(u.data());
    }
}

void columnScatter(benchmark::State& state)
{
    Margins const& m = margins();
    std::vector<double> u(m.n);
    for (auto _ : state) {
        std::fill(u.begin(), u.end(), 0.0);
        for (std::size_t k = 0; k < m.K; ++k)
            for (std::size_t p = m.starts[k]; p < m.starts[k + 1]; ++p)
                u[m.rows[p]] += m.values[p] * m.v[k];
        benchmark::DoNotOptimize(u.data());
    }
}

void columnSums(benchmark::State& state)
{
    Margins const& m = margins();
    qel::ThreadTeam team(static_cast<unsigned>(state.range(0)));
    qel::calibrate::SparseFeatures const x(m.view(), m.n, m.K, std::vector<double>(m.K, 1.0), team);
    for (auto _ : state) {
        std::vector<double> const sums = x.transposeTimes(m.y.data(), team, state.range(1) != 0);
        benchmark::DoNotOptimize(sums.data());
    }
}

} // namespace

BENCHMARK(rowMajorCopy)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(rowProducts)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(columnScatter)->Unit(benchmark::kMillisecond);
BENCHMARK(columnSums)->Args({1, 0})->Args({8, 0})->Args({8, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
