// Fills: every element set to a constant, optionally under a new shape.

#include "RealMatrix.h"

#include "ElementCount.h"

#include <algorithm>

namespace qel {

namespace {

// Puts 1.0 on the leading diagonal of the top-left square of a rows x cols
// block. i * (cols + 1) = i * cols + i stays below rows * cols, so the index
// never leaves the storage.
void setLeadingDiagonal(double* elements, std::uint32_t rows, std::uint32_t cols)
{
    std::uint32_t const n = std::min(rows, cols);
    for (std::uint32_t i = 0; i < n; ++i)
        elements[static_cast<std::size_t>(i) * cols + i] = 1.0;
}

} // namespace

// --- fills that keep the shape ---------------------------------------------

RealMatrix& RealMatrix::ones()
{
    std::fill(elements.begin(), elements.end(), 1.0);
    return *this;
}

RealMatrix& RealMatrix::zeros()
{
    std::fill(elements.begin(), elements.end(), +0.0);
    return *this;
}

RealMatrix& RealMatrix::eye()
{
    zeros();
    setLeadingDiagonal(elements.data(), rows, cols);
    return *this;
}

// --- fills that give a new shape ---------------------------------------------
// The count is checked and the storage refilled before the shape changes, so
// a refused or failed fill leaves the matrix as it was. assign() keeps the
// capacity when it is large enough and otherwise allocates the exact count.

RealMatrix& RealMatrix::zeros(std::uint32_t rowCount, std::uint32_t colCount)
{
    elements.assign(detail::checkedElementCount(rowCount, colCount), +0.0);
    rows = rowCount;
    cols = colCount;
    return *this;
}

RealMatrix& RealMatrix::ones(std::uint32_t rowCount, std::uint32_t colCount)
{
    elements.assign(detail::checkedElementCount(rowCount, colCount), 1.0);
    rows = rowCount;
    cols = colCount;
    return *this;
}

RealMatrix& RealMatrix::eye(std::uint32_t rowCount, std::uint32_t colCount)
{
    zeros(rowCount, colCount);
    setLeadingDiagonal(elements.data(), rows, cols);
    return *this;
}

RealMatrix& RealMatrix::zeros(std::uint32_t n)
{
    return zeros(n, n);
}

RealMatrix& RealMatrix::ones(std::uint32_t n)
{
    return ones(n, n);
}

RealMatrix& RealMatrix::eye(std::uint32_t n)
{
    return eye(n, n);
}

} // namespace qel
