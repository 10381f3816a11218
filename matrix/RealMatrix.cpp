// Construction, copying, destruction and loading.

#include "RealMatrix.h"

#include "ElementCount.h"

namespace qel {

// --- construction, copying, destruction ------------------------------------

RealMatrix::RealMatrix() = default;

RealMatrix::RealMatrix(std::uint32_t rowCount, std::uint32_t colCount)
{
    elements.assign(detail::checkedElementCount(rowCount, colCount), +0.0);
    rows = rowCount;
    cols = colCount;
}

RealMatrix::RealMatrix(Uninitialised, std::uint32_t rowCount, std::uint32_t colCount)
{
    elements.resize(detail::checkedElementCount(rowCount, colCount));
    rows = rowCount;
    cols = colCount;
}

RealMatrix::RealMatrix(RealMatrix const& other) = default;

RealMatrix::RealMatrix(RealMatrix&& other) noexcept = default;

RealMatrix& RealMatrix::operator=(RealMatrix const& other) = default;

RealMatrix& RealMatrix::operator=(RealMatrix&& other) noexcept = default;

RealMatrix::~RealMatrix() = default;

// --- loading -----------------------------------------------------------------

void RealMatrix::swallowFlatArray(double const* values, std::uint32_t n)
{
    // Storage first: if it cannot grow, shape and contents stay as they were.
    elements.assign(values, values + n);
    rows = 1;
    cols = n;
}

} // namespace qel
