// The matrix product. Each element is ((+0.0 + a(i,0) b(0,j)) + a(i,1) b(1,j))
// + ... in increasing p; the speed comes from the order in which elements
// are visited, never from reordering one element's additions.

#include "RealMatrix.h"

#include "ProductKernels.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace qel {

namespace detail {

namespace {

constexpr std::size_t tileRows = productTileRows;
constexpr std::size_t tileColumns = productTileColumns;

constexpr std::size_t blockDepth = productBlockDepth;
constexpr std::size_t blockRows = productBlockRows;
constexpr std::size_t blockColumns = productBlockColumns;

// Below this many terms the packing costs more than it saves (measured:
// 4 x 4 times 4 x 4 runs faster plain, 8 x 8 times 8 x 8 faster in tiles).
constexpr std::uint64_t plainLoopLimit = 256;

void plainProduct(double const* a, double const* b, double* c, std::size_t m,
                  std::size_t k, std::size_t n)
{
    for (std::size_t i = 0; i < m; ++i) {
        double* row = c + i * n;
        for (std::size_t p = 0; p < k; ++p) {
            double const aip = a[i * k + p];
            double const* bRow = b + p * n;
            for (std::size_t j = 0; j < n; ++j)
                row[j] = row[j] + aip * bRow[j];
        }
    }
}

void productTilePortable(std::size_t kc, double const* packedA, double const* packedB,
                         double* c, std::size_t ldc)
{
    double tile[tileRows][tileColumns];
    for (std::size_t r = 0; r < tileRows; ++r)
        for (std::size_t j = 0; j < tileColumns; ++j)
            tile[r][j] = c[r * ldc + j];
    for (std::size_t p = 0; p < kc; ++p) {
        double const* aP = packedA + p * tileRows;
        double const* bP = packedB + p * tileColumns;
        for (std::size_t r = 0; r < tileRows; ++r)
            for (std::size_t j = 0; j < tileColumns; ++j)
                tile[r][j] = tile[r][j] + aP[r] * bP[j];
    }
    for (std::size_t r = 0; r < tileRows; ++r)
        for (std::size_t j = 0; j < tileColumns; ++j)
            c[r * ldc + j] = tile[r][j];
}

// Columns [j0, j0 + nc) of rows [p0, p0 + kc) of b, as panels of
// tileColumns columns, each panel p-major; columns past the edge are +0.0.
void packB(double const* b, std::size_t n, std::size_t p0, std::size_t kc,
           std::size_t j0, std::size_t nc, double* packed)
{
    for (std::size_t jp = 0; jp < nc; jp += tileColumns) {
        std::size_t const width = std::min(tileColumns, nc - jp);
        double const* source = b + p0 * n + j0 + jp;
        if (width == tileColumns) {
            for (std::size_t p = 0; p < kc; ++p, source += n, packed += tileColumns)
                for (std::size_t j = 0; j < tileColumns; ++j)
                    packed[j] = source[j];
        } else {
            for (std::size_t p = 0; p < kc; ++p, source += n, packed += tileColumns)
                for (std::size_t j = 0; j < tileColumns; ++j)
                    packed[j] = j < width ? source[j] : 0.0;
        }
    }
}

// Rows [i0, i0 + mc) of columns [p0, p0 + kc) of a, as panels of tileRows
// rows, each panel p-major; rows past the edge are +0.0.
void packA(double const* a, std::size_t k, std::size_t i0, std::size_t mc,
           std::size_t p0, std::size_t kc, double* packed)
{
    for (std::size_t ip = 0; ip < mc; ip += tileRows, packed += tileRows * kc) {
        std::size_t const height = std::min(tileRows, mc - ip);
        double const* source = a + (i0 + ip) * k + p0;
        for (std::size_t r = 0; r < height; ++r, source += k)
            for (std::size_t p = 0; p < kc; ++p)
                packed[p * tileRows + r] = source[p];
        for (std::size_t r = height; r < tileRows; ++r)
            for (std::size_t p = 0; p < kc; ++p)
                packed[p * tileRows + r] = 0.0;
    }
}

// A tile cut by the matrix's edge runs in a full-size scratch tile; only
// its part inside c is copied in and out.
void edgeTile(ProductTileKernel kernel, std::size_t kc, double const* packedA,
              double const* packedB, double* c, std::size_t ldc, std::size_t height,
              std::size_t width)
{
    double scratch[tileRows * tileColumns] = {};
    for (std::size_t r = 0; r < height; ++r)
        for (std::size_t j = 0; j < width; ++j)
            scratch[r * tileColumns + j] = c[r * ldc + j];
    kernel(kc, packedA, packedB, scratch, tileColumns);
    for (std::size_t r = 0; r < height; ++r)
        for (std::size_t j = 0; j < width; ++j)
            c[r * ldc + j] = scratch[r * tileColumns + j];
}

std::size_t roundUp(std::size_t value, std::size_t step)
{
    return (value + step - 1) / step * step;
}

void blockedProduct(ProductTileKernel kernel, double const* a, double const* b, double* c,
                    std::size_t m, std::size_t k, std::size_t n)
{
    std::size_t const ncMax = std::min(blockColumns, roundUp(n, tileColumns));
    std::size_t const kcMax = std::min(blockDepth, k);
    std::size_t const mcMax = std::min(blockRows, roundUp(m, tileRows));
    // Every element of the panels is written by packing before it is read.
    std::unique_ptr<double[]> const packedB(new double[kcMax * ncMax]);
    std::unique_ptr<double[]> const packedA(new double[mcMax * kcMax]);

    for (std::size_t j0 = 0; j0 < n; j0 += blockColumns) {
        std::size_t const nc = std::min(blockColumns, n - j0);
        for (std::size_t p0 = 0; p0 < k; p0 += blockDepth) {
            std::size_t const kc = std::min(blockDepth, k - p0);
            packB(b, n, p0, kc, j0, nc, packedB.get());
            for (std::size_t i0 = 0; i0 < m; i0 += blockRows) {
                std::size_t const mc = std::min(blockRows, m - i0);
                packA(a, k, i0, mc, p0, kc, packedA.get());
                for (std::size_t jt = 0; jt < nc; jt += tileColumns) {
                    double const* panelB = packedB.get() + jt * kc;
                    std::size_t const width = std::min(tileColumns, nc - jt);
                    for (std::size_t it = 0; it < mc; it += tileRows) {
                        double const* panelA = packedA.get() + it * kc;
                        std::size_t const height = std::min(tileRows, mc - it);
                        double* tile = c + (i0 + it) * n + j0 + jt;
                        if (height == tileRows && width == tileColumns)
                            kernel(kc, panelA, panelB, tile, n);
                        else
                            edgeTile(kernel, kc, panelA, panelB, tile, n, height, width);
                    }
                }
            }
        }
    }
}

} // namespace

void multiplyInto(double const* a, double const* b, double* c, std::uint32_t m,
                  std::uint32_t k, std::uint32_t n, ProductPath path)
{
    if (m == 0 || n == 0 || k == 0)
        return;
    if (path == ProductPath::automatic) {
        if (static_cast<std::uint64_t>(m) * k * n < plainLoopLimit)
            path = ProductPath::plainLoop;
        else
            path = ProductPath::avx2Tiles;
    }
    switch (path) {
    case ProductPath::plainLoop:
        plainProduct(a, b, c, m, k, n);
        break;
    case ProductPath::avx2Tiles:
#if defined(QEL_X86_KERNELS)
        if (processorHas(avx2)) {
            blockedProduct(productTileAvx2, a, b, c, m, k, n);
            break;
        }
#endif
        [[fallthrough]];
    default:
        blockedProduct(productTilePortable, a, b, c, m, k, n);
        break;
    }
}

} // namespace detail

// --- matrix product ---------------------------------------------------------------

// The product goes to a temporary first: b may be this matrix, and a failed
// allocation must leave it unchanged.
RealMatrix& RealMatrix::operator*=(RealMatrix const& b)
{
    RealMatrix product = *this * b;
    *this = std::move(product);
    return *this;
}

// --- free operator, matrix product ---------------------------------------------------

RealMatrix operator*(RealMatrix const& a, RealMatrix const& b)
{
    if (a.columnCount() != b.rowCount())
        return RealMatrix();
    RealMatrix result(a.rowCount(), b.columnCount());
    detail::multiplyInto(a.data(), b.data(), result.data(), a.rowCount(), a.columnCount(),
                         b.columnCount(), detail::ProductPath::automatic);
    return result;
}

} // namespace qel
