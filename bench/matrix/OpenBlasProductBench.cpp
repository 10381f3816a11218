// OpenBLAS's dgemm on one thread, row-major, C = A B.

#include "BenchSupport.h"

#include <cblas.h>

namespace {

// The thread count is set before the loop because it is a setting of the whole library, not an
// argument of the call.
void BM_OpenBlasOneThread(benchmark::State& state)
{
    openblas_set_num_threads(1);
    auto const n = static_cast<int>(state.range(0));
    std::vector<double> const a = matrixbench::randomValues(std::size_t(n) * n, 1);
    std::vector<double> const b = matrixbench::randomValues(std::size_t(n) * n, 2);
    for (auto _ : state) {
        // The last scalar, beta, is 0.0, so dgemm overwrites c rather than adding to it; the zero
        // fill is still timed.
        std::vector<double> c(std::size_t(n) * n, 0.0);
        cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1.0, a.data(), n,
                    b.data(), n, 0.0, c.data(), n);
        benchmark::DoNotOptimize(c.data());
    }
    matrixbench::countFlops(state, n);
}
BENCHMARK(BM_OpenBlasOneThread)->QEL_PRODUCT_SIZES;

} // namespace
