// Construction, loading and the whole-matrix operations the solver rests on.

#include "RealMatrix.h"

#include "ElementCount.h"

#include <limits>
#include <utility>

namespace qel {

// --- construction, copying, destruction ------------------------------------

RealMatrix::RealMatrix() = default;

RealMatrix::RealMatrix(std::uint32_t rowCount, std::uint32_t colCount)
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

// --- element-wise, in place ----------------------------------------------------

void RealMatrix::fxn(double (*f)(double))
{
    for (double& e : elements)
        e = f(e);
}

RealMatrix& RealMatrix::operator*=(double x)
{
    for (double& e : elements)
        e = e * x;
    return *this;
}

RealMatrix& RealMatrix::operator/=(double x)
{
    for (double& e : elements)
        e = e / x;
    return *this;
}

// --- element-wise, new result ----------------------------------------------------

RealMatrix RealMatrix::dot(RealMatrix const& m)
{
    if (rows != m.rows || cols != m.cols)
        return RealMatrix();
    RealMatrix result(rows, cols);
    std::size_t const n = elements.size();
    for (std::size_t i = 0; i < n; ++i)
        result.elements[i] = elements[i] * m.elements[i] + result.elements[i];
    return result;
}

// --- reductions -------------------------------------------------------------------

double RealMatrix::sum() const
{
    double total = +0.0;
    for (double e : elements)
        total = total + e;
    return total;
}

double RealMatrix::max() const
{
    if (elements.empty())
        return std::numeric_limits<double>::quiet_NaN();
    double result = elements[0];
    for (std::size_t i = 1; i < elements.size(); ++i)
        if (elements[i] > result)
            result = elements[i];
    return result;
}

double RealMatrix::min() const
{
    if (elements.empty())
        return std::numeric_limits<double>::quiet_NaN();
    double result = elements[0];
    for (std::size_t i = 1; i < elements.size(); ++i)
        if (result > elements[i])
            result = elements[i];
    return result;
}

// --- free operators ------------------------------------------------------------------

RealMatrix operator*(RealMatrix const& m, double x)
{
    RealMatrix result(m);
    result *= x;
    return result;
}

RealMatrix operator*(double x, RealMatrix const& m)
{
    return m * x;
}

} // namespace qel
