// The product's tile kernel in 256-bit AVX registers. This file alone is
// compiled with -mavx2, only for x86, and is entered only where
// processorHas(avx2) (Processor.h), so the library runs on processors
// without AVX2. It must therefore define no
// inline or template function that another file could also instantiate
// (the linker might keep this file's AVX copy for everyone): it includes
// only the intrinsics and the kernels' declarations.
//
// There is no fused multiply-add: every term is rounded as a product and
// then added, exactly as the plain loop does.

#include "ProductKernels.h"

#if !defined(__AVX2__)
#error "ProductAvx2.cpp is compiled with -mavx2 or not at all"
#endif
#include <immintrin.h>

namespace qel::detail {

#if defined(__x86_64__)

// Twelve accumulators: six rows of A by two vectors of four columns of B,
// with B's two vectors and one broadcast of A beside them in the sixteen
// registers. For each p, every accumulator takes one product, so each
// element's sum runs in increasing p.
void productTileAvx2(std::size_t kc, double const* packedA, double const* packedB,
                     double* c, std::size_t ldc)
{
    double* c0 = c;
    double* c1 = c0 + ldc;
    double* c2 = c1 + ldc;
    double* c3 = c2 + ldc;
    double* c4 = c3 + ldc;
    double* c5 = c4 + ldc;
    __m256d r0a = _mm256_loadu_pd(c0), r0b = _mm256_loadu_pd(c0 + 4);
    __m256d r1a = _mm256_loadu_pd(c1), r1b = _mm256_loadu_pd(c1 + 4);
    __m256d r2a = _mm256_loadu_pd(c2), r2b = _mm256_loadu_pd(c2 + 4);
    __m256d r3a = _mm256_loadu_pd(c3), r3b = _mm256_loadu_pd(c3 + 4);
    __m256d r4a = _mm256_loadu_pd(c4), r4b = _mm256_loadu_pd(c4 + 4);
    __m256d r5a = _mm256_loadu_pd(c5), r5b = _mm256_loadu_pd(c5 + 4);

    for (std::size_t p = 0; p < kc; ++p) {
        __m256d const ba = _mm256_loadu_pd(packedB);
        __m256d const bb = _mm256_loadu_pd(packedB + 4);
        __m256d a = _mm256_broadcast_sd(packedA + 0);
        r0a = _mm256_add_pd(r0a, _mm256_mul_pd(a, ba));
        r0b = _mm256_add_pd(r0b, _mm256_mul_pd(a, bb));
        a = _mm256_broadcast_sd(packedA + 1);
        r1a = _mm256_add_pd(r1a, _mm256_mul_pd(a, ba));
        r1b = _mm256_add_pd(r1b, _mm256_mul_pd(a, bb));
        a = _mm256_broadcast_sd(packedA + 2);
        r2a = _mm256_add_pd(r2a, _mm256_mul_pd(a, ba));
        r2b = _mm256_add_pd(r2b, _mm256_mul_pd(a, bb));
        a = _mm256_broadcast_sd(packedA + 3);
        r3a = _mm256_add_pd(r3a, _mm256_mul_pd(a, ba));
        r3b = _mm256_add_pd(r3b, _mm256_mul_pd(a, bb));
        a = _mm256_broadcast_sd(packedA + 4);
        r4a = _mm256_add_pd(r4a, _mm256_mul_pd(a, ba));
        r4b = _mm256_add_pd(r4b, _mm256_mul_pd(a, bb));
        a = _mm256_broadcast_sd(packedA + 5);
        r5a = _mm256_add_pd(r5a, _mm256_mul_pd(a, ba));
        r5b = _mm256_add_pd(r5b, _mm256_mul_pd(a, bb));
        packedA += productTileRows;
        packedB += productTileColumns;
    }

    _mm256_storeu_pd(c0, r0a); _mm256_storeu_pd(c0 + 4, r0b);
    _mm256_storeu_pd(c1, r1a); _mm256_storeu_pd(c1 + 4, r1b);
    _mm256_storeu_pd(c2, r2a); _mm256_storeu_pd(c2 + 4, r2b);
    _mm256_storeu_pd(c3, r3a); _mm256_storeu_pd(c3 + 4, r3b);
    _mm256_storeu_pd(c4, r4a); _mm256_storeu_pd(c4 + 4, r4b);
    _mm256_storeu_pd(c5, r5a); _mm256_storeu_pd(c5 + 4, r5b);
}

#else

// 32-bit mode has eight vector registers, too few for the twelve
// accumulators above without spilling. One vector of four columns fits for
// all six rows: six accumulators, B's vector, and each broadcast of A
// turned into its product in place. The tile is done as two such halves,
// each walking all of p, so every element's order is unchanged.
void productHalfTileAvx2(std::size_t kc, double const* packedA, double const* packedB,
                         double* c, std::size_t ldc)
{
    double* c0 = c;
    double* c1 = c0 + ldc;
    double* c2 = c1 + ldc;
    double* c3 = c2 + ldc;
    double* c4 = c3 + ldc;
    double* c5 = c4 + ldc;
    __m256d r0 = _mm256_loadu_pd(c0);
    __m256d r1 = _mm256_loadu_pd(c1);
    __m256d r2 = _mm256_loadu_pd(c2);
    __m256d r3 = _mm256_loadu_pd(c3);
    __m256d r4 = _mm256_loadu_pd(c4);
    __m256d r5 = _mm256_loadu_pd(c5);

    for (std::size_t p = 0; p < kc; ++p) {
        __m256d const b = _mm256_loadu_pd(packedB);
        r0 = _mm256_add_pd(r0, _mm256_mul_pd(_mm256_broadcast_sd(packedA + 0), b));
        r1 = _mm256_add_pd(r1, _mm256_mul_pd(_mm256_broadcast_sd(packedA + 1), b));
        r2 = _mm256_add_pd(r2, _mm256_mul_pd(_mm256_broadcast_sd(packedA + 2), b));
        r3 = _mm256_add_pd(r3, _mm256_mul_pd(_mm256_broadcast_sd(packedA + 3), b));
        r4 = _mm256_add_pd(r4, _mm256_mul_pd(_mm256_broadcast_sd(packedA + 4), b));
        r5 = _mm256_add_pd(r5, _mm256_mul_pd(_mm256_broadcast_sd(packedA + 5), b));
        packedA += productTileRows;
        packedB += productTileColumns;
    }

    _mm256_storeu_pd(c0, r0);
    _mm256_storeu_pd(c1, r1);
    _mm256_storeu_pd(c2, r2);
    _mm256_storeu_pd(c3, r3);
    _mm256_storeu_pd(c4, r4);
    _mm256_storeu_pd(c5, r5);
}

void productTileAvx2(std::size_t kc, double const* packedA, double const* packedB,
                     double* c, std::size_t ldc)
{
    productHalfTileAvx2(kc, packedA, packedB, c, ldc);
    productHalfTileAvx2(kc, packedA, packedB + 4, c + 4, ldc);
}

#endif

} // namespace qel::detail
