#pragma once

// Internals of the matrix product, shared by Product.cpp, the separately
// compiled AVX2 kernel and the tests that compare the paths with each other.
//
// Every path computes each element as ((+0.0 + a(i,0) b(0,j)) + a(i,1) b(1,j))
// + ... in increasing p, one rounding per multiplication and per addition.
// They differ only in the order in which elements (and blocks of p) are
// visited, so all of them give the same bits.

#include "Processor.h"

#include <cstddef>
#include <cstdint>

namespace qel::detail {

// One register tile: productTileRows rows of A by productTileColumns
// columns of B.
constexpr std::size_t productTileRows = 6;
constexpr std::size_t productTileColumns = 8;

// Cache blocks: a kc x nc block of B is packed once and used by every row
// block of A; an mc x kc block of A (288 KiB) is packed to stay in the
// second-level cache while the tile kernel runs over it; one kc x 8 panel
// of B (16 KiB) stays in the first-level cache across the row tiles of the
// A block. Splitting p into blocks of kc keeps each element's order of
// additions: its partial sum waits in c and the next block continues it.
constexpr std::size_t productBlockDepth = 256;    // kc
constexpr std::size_t productBlockRows = 144;     // mc, a multiple of productTileRows
constexpr std::size_t productBlockColumns = 4096; // nc, a multiple of productTileColumns

// Adds to the tile c (row stride ldc) the kc terms of packed panels, in
// increasing p: c(r, j) = c(r, j) + packedA[p * 6 + r] * packedB[p * 8 + j].
using ProductTileKernel = void (*)(std::size_t kc, double const* packedA,
                                   double const* packedB, double* c, std::size_t ldc);

#if defined(QEL_X86_KERNELS)
// The tile kernel in 256-bit registers (ProductAvx2.cpp, built for x86
// only). Call it only where processorHas(avx2).
void productTileAvx2(std::size_t kc, double const* packedA, double const* packedB,
                     double* c, std::size_t ldc);
#endif

enum class ProductPath {
    automatic,     // what operator* uses: AVX2 tiles where available
    plainLoop,     // i, p, j without blocking
    portableTiles, // blocked and packed, the tile kernel in plain C++
    avx2Tiles,     // blocked and packed, the AVX2 tile kernel (portable
                   // tiles where it is not compiled in or the processor
                   // lacks AVX2)
};

// c (m x n) += a (m x k) * b (k x n), all row-major and dense. c holds
// +0.0 for a product, so each element starts its sum at +0.0.
void multiplyInto(double const* a, double const* b, double* c, std::uint32_t m,
                  std::uint32_t k, std::uint32_t n, ProductPath path);

} // namespace qel::detail
