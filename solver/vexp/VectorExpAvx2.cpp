// The vector kernels of expArray, four values per 256-bit register. This
// file is compiled with -mavx2 -mfma, only for x86, and is entered only
// where vectorExpUsable(), so the library runs on processors without them.
// The exp of four lanes itself is VectorExpAvx2.h, which the dual's sums
// take inline too; like it, this file defines no inline or template
// function outside an unnamed namespace (the linker might keep this file's
// AVX copy for everyone).

#include "VectorExpKernels.h"

#if defined(QEL_VECTOR_EXP_KERNELS)
#if !defined(__AVX2__) || !defined(__FMA__)
#error "VectorExpAvx2.cpp is compiled with -mavx2 -mfma or not at all"
#endif
#include "VectorExpAvx2.h"
#endif

namespace qel::detail {

#if defined(QEL_VECTOR_EXP_KERNELS)

namespace {

template <bool fused>
void expArrayAvx2(double const* in, double* out, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        expFour<fused>(_mm256_loadu_pd(in + i), out + i);
    if (i < n) {
        // The last one to three values, padded with zeros (the cheap lanes).
        double rest[4] = {0.0, 0.0, 0.0, 0.0};
        std::size_t const count = n - i;
        for (std::size_t j = 0; j < count; ++j)
            rest[j] = in[i + j];
        expFour<fused>(_mm256_loadu_pd(rest), rest);
        for (std::size_t j = 0; j < count; ++j)
            out[i + j] = rest[j];
    }
}

template <bool fused>
void expShiftedAvx2(double const* in, double shift, double floor, double* out, std::size_t n)
{
    __m256d const s = _mm256_set1_pd(shift);
    __m256d const f = _mm256_set1_pd(floor);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) // max_pd(a, f): a > f ? a : f, a NaN a raised to f
        expFour<fused>(_mm256_max_pd(_mm256_sub_pd(_mm256_loadu_pd(in + i), s), f), out + i);
    if (i < n) {
        double rest[4] = {0.0, 0.0, 0.0, 0.0};
        std::size_t const count = n - i;
        for (std::size_t j = 0; j < count; ++j) {
            double const a = in[i + j] - shift;
            rest[j] = a > floor ? a : floor;
        }
        expFour<fused>(_mm256_loadu_pd(rest), rest);
        for (std::size_t j = 0; j < count; ++j)
            out[i + j] = rest[j];
    }
}

} // namespace

void expShiftedFused(double const* in, double shift, double floor, double* out, std::size_t n)
{
    expShiftedAvx2<true>(in, shift, floor, out, n);
}

void expShiftedPlain(double const* in, double shift, double floor, double* out, std::size_t n)
{
    expShiftedAvx2<false>(in, shift, floor, out, n);
}

void expArrayFused(double const* in, double* out, std::size_t n)
{
    expArrayAvx2<true>(in, out, n);
}

void expArrayPlain(double const* in, double* out, std::size_t n)
{
    expArrayAvx2<false>(in, out, n);
}

#endif

} // namespace qel::detail
