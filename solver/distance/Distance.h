#pragma once

// What every distance of calibration is, and the helpers they share. A
// distance G(g) between a weight and its design weight, g = w / d, is given
// by the inverse F of its derivative: w_i = d_i F(u_i), u_i = q_i x_i . lambda.
// The dual minimised is sum_i d_i / q_i rho(u_i) - T . lambda, rho' = F, so
// its gradient is X'w - T and its Hessian sum_i d_i q_i F'(u_i) x_i x_i^T.
//
// A distance type has these static members (each file of this folder is
// one, registered once in Distances.h):
//   bool boundsRequired      whether it has a meaning only with bounds
//   char const* boundsRule(L, U)  why bounds [L, U] on g do not fit it, or null
//   double g(u, L, U)        F(u), within [L, U] (no bounds: L, U as noBounds gives)
//   double slope(u, L, U)    F'(u), 0 where a bound holds g
//   double term(u, L, U)     rho(u) = integral of g from 0 to u
//   RowValues at(u, L, U)    the three together, as a pass takes them
//   bool expF                whether F is exp: then also at(u, f, L, U),
//                            the three from f = exp(u), which a pass takes
//                            for a chunk at once by the vector exp (with the
//                            C library's bits, so the same values)
//   GRange box(L, U)         the closed range of g that the LP over the box
//                            may give a unit: what the bounds allow
//   bool openBounds          whether g never reaches a bound of the box
//                            (only in the limit)
//   bool quadratic           whether the dual is quadratic without bounds
//                            (one Newton step solves it)
//   GRange noBounds()        the bounds of a unit when none are given
//   bool shiftable           whether g, F' and the term all scale by e^-s
//                            as u goes to u - s, so that a pass may take
//                            each chunk less its largest exponent; exp's
//                            pure form (maxentWeights' dual) is, none of
//                            these is: g is clipped, the term an integral
//                            from 0

#include <algorithm>
#include <cmath>
#include <limits>

namespace qel::distance {

constexpr double inf = std::numeric_limits<double>::infinity();

struct GRange {
    double lo = -inf;
    double hi = inf;
};

// What a pass needs of one row: g, F' and the dual's term at u.
struct RowValues {
    double g;
    double slope;
    double term;
};

// The range-restricted form of a distance whose F is increasing with the
// antiderivative Base::between(a, b) and inverse Base::inverse: g = min(max(F(u),
// L), U), whose dual term is the integral of that clipped F, convex and once
// differentiable. Without bounds (L, U the base's own range) it is the
// base itself.
template <class Base>
struct Clipped {
    // All three at once, F once: where F(u) lies strictly inside the bounds
    // and so does F(0) = 1's preimage 0 (L <= 1 <= U, the common case), the
    // term is the base's integral from 0 and no inverse is needed.
    static RowValues at(double u, double L, double U) { return at(u, Base::F(u), L, U); }
    // The same from f = F(u).
    static RowValues at(double u, double f, double L, double U)
    {
        bool const inside = f > L && f < U;
        if (inside && L <= Base::F(0.0) && Base::F(0.0) <= U)
            return {f, Base::dFAt(u, f), Base::between(0.0, u)};
        return {std::min(std::max(f, L), U), inside ? Base::dFAt(u, f) : 0.0, term(u, L, U)};
    }
    static double g(double u, double L, double U) { return std::min(std::max(Base::F(u), L), U); }
    static double slope(double u, double L, double U)
    {
        double const f = Base::F(u);
        return f > L && f < U ? Base::dF(u) : 0.0;
    }
    // integral_0^u of min(max(F(s), L), U) ds, in pieces: below a = F^-1(L)
    // the integrand is L, above b = F^-1(U) it is U, between them F.
    static double term(double u, double L, double U)
    {
        double const a = Base::inverse(L);
        double const b = Base::inverse(U);
        auto const clamp = [a, b](double x) { return std::min(std::max(x, a), b); };
        double const cu = clamp(u);
        double const c0 = clamp(0.0);
        double value = Base::between(c0, cu);
        // The flat pieces: from 0 (or a) to u below a, and above b.
        if (u < a)
            value += L * (u - a);
        if (0.0 < a)
            value -= L * (0.0 - a);
        if (u > b)
            value += U * (u - b);
        if (0.0 > b)
            value -= U * (0.0 - b);
        return value;
    }
};

} // namespace qel::distance
