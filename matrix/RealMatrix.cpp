// Construction, loading and the whole-matrix operations the solver rests on.

#include "RealMatrix.h"

#include "Construction.h"
#include "ElementCount.h"
#include "Vectorised.h"

#include <limits>
#include <utility>

namespace qel {

namespace {

// The solver's loops, each one pass over contiguous storage.

QEL_AVX2_CLONES void multiplyBy(double* e, double x, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        e[i] = e[i] * x;
}

QEL_AVX2_CLONES void divideBy(double* e, double x, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        e[i] = e[i] / x;
}

QEL_AVX2_CLONES void scaleInto(double* r, double x, double const* e, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        r[i] = x * e[i];
}

// r may be a: each element is read before it is written. Each product is
// added to the +0.0 that a fresh element holds, which turns -0.0 into +0.0.
QEL_AVX2_CLONES void multiplyInto(double* r, double const* a, double const* b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        r[i] = a[i] * b[i] + 0.0;
}

} // namespace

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

// --- element-wise, in place ----------------------------------------------------

void RealMatrix::fxn(double (*f)(double))
{
    for (double& e : elements)
        e = f(e);
}

RealMatrix& RealMatrix::operator*=(double x)
{
    multiplyBy(elements.data(), x, elements.size());
    return *this;
}

RealMatrix& RealMatrix::operator/=(double x)
{
    divideBy(elements.data(), x, elements.size());
    return *this;
}

// --- element-wise, new result ----------------------------------------------------

RealMatrix RealMatrix::dot(RealMatrix const& m) &
{
    if (rows != m.rows || cols != m.cols)
        return RealMatrix();
    RealMatrix result = detail::Construction::uninitialised(rows, cols);
    multiplyInto(result.elements.data(), elements.data(), m.elements.data(), elements.size());
    return result;
}

// m may be this matrix itself.
RealMatrix RealMatrix::dot(RealMatrix const& m) &&
{
    if (rows != m.rows || cols != m.cols)
        return RealMatrix();
    multiplyInto(elements.data(), elements.data(), m.elements.data(), elements.size());
    return std::move(*this);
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
    RealMatrix result = detail::Construction::uninitialised(m.rowCount(), m.columnCount());
    scaleInto(result.data(), x, m.data(), m.elementCount());
    return result;
}

RealMatrix operator*(double x, RealMatrix const& m)
{
    return m * x;
}

} // namespace qel
