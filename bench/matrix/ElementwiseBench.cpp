// Element-wise operations on 1e6 elements beside the plain loops that do
// the same arithmetic.

#include "BenchSupport.h"
#include "RealMatrix.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Each operation is timed twice, once on RealMatrix and once as a plain loop over vectors, with
// both sides drawing the same values from the same seeds. Operands are built before the timed
// loop. The in-place cases keep modifying one operand from iteration to iteration, while the
// others create their result inside the loop, so its allocation counts. Every case ends in
// countElements, which makes the rates comparable.
constexpr std::uint32_t elementCount = 1000000;

std::vector<double> randomValues(unsigned seed)
{
    return matrixbench::randomValues(elementCount, seed);
}

qel::RealMatrix randomMatrix(unsigned seed)
{
    std::vector<double> const values = randomValues(seed);
    // The shape must hold exactly elementCount elements, here 1000 x 1000, because the copy below
    // takes its length from the vector. A count of 1000500 would still divide to 1000 columns and
    // leave the copy 500 doubles too long.
    qel::RealMatrix m(1000, elementCount / 1000);
    std::memcpy(m.data(), values.data(), values.size() * sizeof(double));
    return m;
}

void countElements(benchmark::State& state)
{
    // iterations() is 64-bit, so the product is too: 5000 iterations give 5e9 elements, more than
    // 32 bits hold.
    state.SetItemsProcessed(state.iterations() * elementCount);
}

void BM_NegateInPlace(benchmark::State& state)
{
    qel::RealMatrix m = randomMatrix(1);
    for (auto _ : state) {
        // m is not reset between iterations; signs alternate but magnitudes stay, so repetition
        // cannot drift.
        m.negate();
        benchmark::DoNotOptimize(m.data());
    }
    countElements(state);
}
BENCHMARK(BM_NegateInPlace);

void BM_PlainNegateInPlace(benchmark::State& state)
{
    std::vector<double> v = randomValues(1);
    for (auto _ : state) {
        for (double& e : v)
            e = -e;
        benchmark::DoNotOptimize(v.data());
    }
    countElements(state);
}
BENCHMARK(BM_PlainNegateInPlace);

void BM_AddScalarInPlace(benchmark::State& state)
{
    qel::RealMatrix m = randomMatrix(1);
    for (auto _ : state) {
        // The additions accumulate: after 1000 iterations the elements lie around 500, still
        // ordinary doubles.
        m += 0.5;
        benchmark::DoNotOptimize(m.data());
    }
    countElements(state);
}
BENCHMARK(BM_AddScalarInPlace);

void BM_PlainAddScalarInPlace(benchmark::State& state)
{
    std::vector<double> v = randomValues(1);
    for (auto _ : state) {
        for (double& e : v)
            e = e + 0.5;
        benchmark::DoNotOptimize(v.data());
    }
    countElements(state);
}
BENCHMARK(BM_PlainAddScalarInPlace);

void BM_AddMatrixInPlace(benchmark::State& state)
{
    qel::RealMatrix m = randomMatrix(1);
    qel::RealMatrix const b = randomMatrix(2);
    for (auto _ : state) {
        m += b;
        benchmark::DoNotOptimize(m.data());
    }
    countElements(state);
}
BENCHMARK(BM_AddMatrixInPlace);

void BM_PlainAddMatrixInPlace(benchmark::State& state)
{
    std::vector<double> v = randomValues(1);
    std::vector<double> const b = randomValues(2);
    for (auto _ : state) {
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = v[i] + b[i];
        benchmark::DoNotOptimize(v.data());
    }
    countElements(state);
}
BENCHMARK(BM_PlainAddMatrixInPlace);

// A new result: one allocation and one pass.
void BM_SumOfTwoMatrices(benchmark::State& state)
{
    qel::RealMatrix const a = randomMatrix(1);
    qel::RealMatrix const b = randomMatrix(2);
    for (auto _ : state) {
        qel::RealMatrix c = a + b;
        benchmark::DoNotOptimize(c.data());
    }
    countElements(state);
}
BENCHMARK(BM_SumOfTwoMatrices);

void BM_PlainSumOfTwoVectors(benchmark::State& state)
{
    std::vector<double> const a = randomValues(1);
    std::vector<double> const b = randomValues(2);
    for (auto _ : state) {
        // The vector zero-fills its elements before the loop overwrites them, so this side writes
        // c twice.
        std::vector<double> c(a.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            c[i] = a[i] + b[i];
        benchmark::DoNotOptimize(c.data());
    }
    countElements(state);
}
BENCHMARK(BM_PlainSumOfTwoVectors);

// The subtraction from a scalar: e - x, then a sign flip, over a copy.
void BM_ScalarMinusMatrix(benchmark::State& state)
{
    qel::RealMatrix const m = randomMatrix(1);
    for (auto _ : state) {
        qel::RealMatrix c = 0.25 - m;
        benchmark::DoNotOptimize(c.data());
    }
    countElements(state);
}
BENCHMARK(BM_ScalarMinusMatrix);

void BM_PlainScalarMinusVector(benchmark::State& state)
{
    std::vector<double> const v = randomValues(1);
    for (auto _ : state) {
        std::vector<double> c(v.size());
        // Subtracting first and then negating matters for signed zero: v[i] = 0.25 gives -0.0
        // here, where 0.25 - v[i] would give +0.0.
        for (std::size_t i = 0; i < v.size(); ++i)
            c[i] = -(v[i] - 0.25);
        benchmark::DoNotOptimize(c.data());
    }
    countElements(state);
}
BENCHMARK(BM_PlainScalarMinusVector);

void BM_ElementwiseProduct(benchmark::State& state)
{
    qel::RealMatrix a = randomMatrix(1);
    qel::RealMatrix const b = randomMatrix(2);
    for (auto _ : state) {
        qel::RealMatrix c = a.dot(b);
        benchmark::DoNotOptimize(c.data());
    }
    countElements(state);
}
BENCHMARK(BM_ElementwiseProduct);

void BM_PlainElementwiseProduct(benchmark::State& state)
{
    std::vector<double> const a = randomValues(1);
    std::vector<double> const b = randomValues(2);
    for (auto _ : state) {
        std::vector<double> c(a.size());
        // Adding 0.0 turns a product of -0.0 into +0.0 and leaves other values unchanged, so it is
        // not a removable no-op.
        for (std::size_t i = 0; i < a.size(); ++i)
            c[i] = a[i] * b[i] + 0.0;
        benchmark::DoNotOptimize(c.data());
    }
    countElements(state);
}
BENCHMARK(BM_PlainElementwiseProduct);

} // namespace
