// Eigen's product of row-major dynamic matrices, compiled with AVX2 and FMA:
// its speed under -march=native on this machine.

#include "BenchSupport.h"
#include "Processor.h"

#include <Eigen/Dense>

namespace {

using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Operands are drawn from seeds 1 and 2 and turned into Eigen matrices before timing starts, so
// the loop measures the product and the result's allocation.
void BM_EigenAvx2Fma(benchmark::State& state)
{
    auto const n = static_cast<Eigen::Index>(state.range(0));
    std::vector<double> av = matrixbench::randomValues(static_cast<std::size_t>(n * n), 1);
    std::vector<double> bv = matrixbench::randomValues(static_cast<std::size_t>(n * n), 2);
    RowMajor const a = Eigen::Map<RowMajor>(av.data(), n, n);
    RowMajor const b = Eigen::Map<RowMajor>(bv.data(), n, n);
    if (!qel::detail::processorHas(qel::detail::avx2 | qel::detail::fma)) {
        state.SkipWithError("the processor lacks AVX2 or FMA");
        return;
    }
    for (auto _ : state) {
        RowMajor c(n, n);
        // noalias lets Eigen write the product straight into c instead of through a temporary.
        // That is valid because c is a fresh matrix sharing no storage with a or b.
        c.noalias() = a * b;
        benchmark::DoNotOptimize(c.data());
    }
    matrixbench::countFlops(state, n);
}
BENCHMARK(BM_EigenAvx2Fma)->QEL_PRODUCT_SIZES;

} // namespace
