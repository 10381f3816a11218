// Element-wise negation, addition and subtraction, in place and as new results.

#include "RealMatrix.h"

#include <cstdint>
#include <cstring>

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

} // namespace

// --- element-wise, in place ---------------------------------------------------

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

RealMatrix RealMatrix::operator-() const
{
    RealMatrix result(*this);
    result.negate();
    return result;
}

// --- free operators: a copy of the matrix operand, changed in place -------------

RealMatrix operator+(RealMatrix const& m, double x)
{
    RealMatrix result(m);
    result += x;
    return result;
}

RealMatrix operator+(double x, RealMatrix const& m)
{
    return m + x;
}

RealMatrix operator-(RealMatrix const& m, double x)
{
    RealMatrix result(m);
    result -= x;
    return result;
}

// Negating e - x rather than computing x - e: where e == x the result is -0.0.
RealMatrix operator-(double x, RealMatrix const& m)
{
    RealMatrix result(m);
    result -= x;
    result.negate();
    return result;
}

RealMatrix operator/(RealMatrix const& m, double x)
{
    RealMatrix result(m);
    result /= x;
    return result;
}

RealMatrix operator+(RealMatrix const& a, RealMatrix const& b)
{
    RealMatrix result(a);
    result += b;
    return result;
}

RealMatrix operator-(RealMatrix const& a, RealMatrix const& b)
{
    RealMatrix result(a);
    result -= b;
    return result;
}

} // namespace qel
