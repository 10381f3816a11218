// Element-wise operations: in place, as new results, and the free operators
// with a scalar or a second matrix. Each element is one IEEE operation.

#include "RealMatrix.h"

#include "Construction.h"
#include "ElementLoops.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace qel {

namespace {

// Flips the sign bit and nothing else, so zeros and NaN payloads survive
// bit for bit also where doubles travel through the x87 stack (32-bit builds),
// which would quieten a signalling NaN on the way.
void flipSign(double& e)
{
    std::uint64_t bits;
    std::memcpy(&bits, &e, sizeof bits);
    bits ^= std::uint64_t{1} << 63;
    std::memcpy(&e, &bits, sizeof bits);
}

bool sameShape(RealMatrix const& a, RealMatrix const& b)
{
    return a.rowCount() == b.rowCount() && a.columnCount() == b.columnCount();
}

// The solver's loops (ElementLoops.h), in their AVX2 copy where the
// processor has it, chosen once.
detail::ElementLoops const& loops()
{
    static detail::ElementLoops const chosen =
#if defined(QEL_X86_KERNELS)
        detail::processorHas(detail::avx2) ? detail::avx2ElementLoops() :
#endif
                                           detail::elementLoopsHere();
    return chosen;
}

} // namespace

// --- element-wise, in place ---------------------------------------------------

void RealMatrix::fxn(double (*f)(double))
{
    for (double& e : elements)
        e = f(e);
}

RealMatrix& RealMatrix::negate()
{
    for (double& e : elements)
        flipSign(e);
    return *this;
}

RealMatrix& RealMatrix::operator+=(double x)
{
    for (double& e : elements)
        e = e + x;
    return *this;
}

RealMatrix& RealMatrix::operator-=(double x)
{
    for (double& e : elements)
        e = e - x;
    return *this;
}

RealMatrix& RealMatrix::operator*=(double x)
{
    loops().multiplyBy(elements.data(), x, elements.size());
    return *this;
}

RealMatrix& RealMatrix::operator/=(double x)
{
    loops().divideBy(elements.data(), x, elements.size());
    return *this;
}

// b may be this matrix: each element then meets itself, read before written.
RealMatrix& RealMatrix::operator+=(RealMatrix const& b)
{
    if (!sameShape(*this, b))
        return *this;
    double const* other = b.elements.data();
    std::size_t const n = elements.size();
    for (std::size_t i = 0; i < n; ++i)
        elements[i] = elements[i] + other[i];
    return *this;
}

RealMatrix& RealMatrix::operator-=(RealMatrix const& b)
{
    if (!sameShape(*this, b))
        return *this;
    double const* other = b.elements.data();
    std::size_t const n = elements.size();
    for (std::size_t i = 0; i < n; ++i)
        elements[i] = elements[i] - other[i];
    return *this;
}

// --- element-wise, new result ---------------------------------------------------
// A new result is the in-place operation applied to a copy of the matrix
// operand. Each is written as one pass from the operand into a result of its
// shape, which gives the same elements and reads the storage once less.

namespace {

template <typename Operation>
RealMatrix mapped(RealMatrix const& m, Operation operation)
{
    RealMatrix result = detail::Construction::uninitialised(m.rowCount(), m.columnCount());
    double const* source = m.data();
    double* target = result.data();
    std::size_t const n = m.elementCount();
    for (std::size_t i = 0; i < n; ++i)
        target[i] = operation(source[i]);
    return result;
}

// Unequal shapes give a copy of the left operand.
template <typename Operation>
RealMatrix combined(RealMatrix const& a, RealMatrix const& b, Operation operation)
{
    if (!sameShape(a, b))
        return a;
    RealMatrix result = detail::Construction::uninitialised(a.rowCount(), a.columnCount());
    double const* left = a.data();
    double const* right = b.data();
    double* target = result.data();
    std::size_t const n = a.elementCount();
    for (std::size_t i = 0; i < n; ++i)
        target[i] = operation(left[i], right[i]);
    return result;
}

double negated(double e)
{
    flipSign(e);
    return e;
}

} // namespace

RealMatrix RealMatrix::operator-() const
{
    return mapped(*this, negated);
}

RealMatrix RealMatrix::dot(RealMatrix const& b) &
{
    if (!sameShape(*this, b))
        return RealMatrix();
    RealMatrix result = detail::Construction::uninitialised(rows, cols);
    loops().multiplyElements(result.elements.data(), elements.data(), b.elements.data(), elements.size());
    return result;
}

// b may be this matrix itself.
RealMatrix RealMatrix::dot(RealMatrix const& b) &&
{
    if (!sameShape(*this, b))
        return RealMatrix();
    loops().multiplyElements(elements.data(), elements.data(), b.elements.data(), elements.size());
    return std::move(*this);
}

// --- free operators, element-wise ---------------------------------------------------

RealMatrix operator*(RealMatrix const& m, double x)
{
    RealMatrix result = detail::Construction::uninitialised(m.rowCount(), m.columnCount());
    loops().scaleInto(result.data(), x, m.data(), m.elementCount());
    return result;
}

RealMatrix operator*(double x, RealMatrix const& m)
{
    return m * x;
}

RealMatrix operator+(RealMatrix const& m, double x)
{
    return mapped(m, [x](double e) { return e + x; });
}

RealMatrix operator+(double x, RealMatrix const& m)
{
    return m + x;
}

RealMatrix operator-(RealMatrix const& m, double x)
{
    return mapped(m, [x](double e) { return e - x; });
}

// -(e - x), the subtraction as operator-= makes it and then a negation, not
// x - e: where e == x the result is -0.0.
RealMatrix operator-(double x, RealMatrix const& m)
{
    return mapped(m, [x](double e) { return negated(e - x); });
}

RealMatrix operator/(RealMatrix const& m, double x)
{
    return mapped(m, [x](double e) { return e / x; });
}

RealMatrix operator+(RealMatrix const& a, RealMatrix const& b)
{
    return combined(a, b, [](double e, double f) { return e + f; });
}

RealMatrix operator-(RealMatrix const& a, RealMatrix const& b)
{
    return combined(a, b, [](double e, double f) { return e - f; });
}

} // namespace qel
