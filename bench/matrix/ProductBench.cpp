// The library's product on each path, beside the plain i-p-j loop.

#include "BenchSupport.h"

#include "ProductKernels.h"
#include "RealMatrix.h"

#include <cstring>

namespace {

qel::RealMatrix randomMatrix(std::uint32_t n, unsigned seed)
{
    std::vector<double> const values = matrixbench::randomValues(std::size_t{n} * n, seed);
    qel::RealMatrix m(n, n);
    std::memcpy(m.data(), values.data(), values.size() * sizeof(double));
    return m;
}

void BM_Product(benchmark::State& state)
{
    auto const n = static_cast<std::uint32_t>(state.range(0));
    qel::RealMatrix const a = randomMatrix(n, 1);
    qel::RealMatrix const b = randomMatrix(n, 2);
    for (auto _ : state) {
        qel::RealMatrix c = a * b;
        benchmark::DoNotOptimize(c.data());
    }
    matrixbench::countFlops(state, n);
}
BENCHMARK(BM_Product)->QEL_PRODUCT_SIZES;

// The same blocking with the tile kernel in plain C++: what processors
// without AVX2 get.
void BM_ProductPortableTiles(benchmark::State& state)
{
    auto const n = static_cast<std::uint32_t>(state.range(0));
    qel::RealMatrix const a = randomMatrix(n, 1);
    qel::RealMatrix const b = randomMatrix(n, 2);
    for (auto _ : state) {
        qel::RealMatrix c(n, n);
        qel::detail::multiplyInto(a.data(), b.data(), c.data(), n, n, n,
                                  qel::detail::ProductPath::portableTiles);
        benchmark::DoNotOptimize(c.data());
    }
    matrixbench::countFlops(state, n);
}
BENCHMARK(BM_ProductPortableTiles)->QEL_PRODUCT_SIZES;

// The plain loop, written here as a user would, in the order that walks B
// row by row: the floor the library must beat.
void BM_PlainLoopIpj(benchmark::State& state)
{
    auto const n = static_cast<std::size_t>(state.range(0));
    std::vector<double> const a = matrixbench::randomValues(n * n, 1);
    std::vector<double> const b = matrixbench::randomValues(n * n, 2);
    for (auto _ : state) {
        std::vector<double> c(n * n, 0.0);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t p = 0; p < n; ++p) {
                double const aip = a[i * n + p];
                for (std::size_t j = 0; j < n; ++j)
                    c[i * n + j] = c[i * n + j] + aip * b[p * n + j];
            }
        benchmark::DoNotOptimize(c.data());
    }
    matrixbench::countFlops(state, static_cast<std::int64_t>(n));
}
BENCHMARK(BM_PlainLoopIpj)->QEL_PRODUCT_SIZES;

} // namespace
