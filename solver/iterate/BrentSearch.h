#pragma once

// The loop of the bounded minimiser, over any callable objective. brent() is
// this loop over its objective pointer; the solver runs it over an objective
// object that keeps its buffer across the evaluations of one search.

#include <cmath>

namespace qel {

namespace brentRules {
constexpr double goldenFraction = 0.381966; // every step is this fraction of a reference length
constexpr double absoluteTolerance = 1e-10; // floor added to the relative tolerance
// The fit's denominator is divided by 5, not multiplied by the classical 2:
// a parabola is accepted far more readily, and an accepted one only shortens
// the previous step (see below), so the search narrows steadily.
constexpr double fitDivisor = 5.0;
} // namespace brentRules

// The step d, but never shorter than tol1: -|tol1| for a negative d, +|tol1|
// otherwise (a d of -0 gives +|tol1|). A NaN d stays the step.
inline double stepAtLeastTolerance(double d, double tol1)
{
    if (!(std::fabs(d) < tol1))
        return d;
    return d < 0.0 ? -std::fabs(tol1) : std::fabs(tol1);
}

template <class Objective>
double brentMinimise(Objective&& objective, double end1, double start, double end2, double tol,
                     int maxIter)
{
    using namespace brentRules;
    double a = end2 > end1 ? end1 : end2; // lower end of the bracket
    double b = end1 > end2 ? end1 : end2; // upper end of the bracket
    double fx = objective(start);         // objective at the best point x
    if (maxIter <= 0)
        return start;

    double x = start;   // best point so far
    double w = start;   // second-best point
    double v = start;   // third point kept for the fit
    double fw = fx;     // objective at w
    double fv = fx;     // objective at v
    double d = 0.0;     // step of the current (until replaced, the previous) iteration
    double e = 0.0;     // reference length of the iteration
    int iteration = 0;  // trial evaluations made

    for (;;) {
        double const xm = (a + b) * 0.5;                            // midpoint of the bracket
        double const tol1 = tol * std::fabs(x) + absoluteTolerance; // shortest step worth taking
        double const tol2 = tol1 + tol1;                            // bracket half-width that ends the search
        if (tol2 - 0.5 * (b - a) >= std::fabs(x - xm))
            return x;

        bool fitAccepted = false;
        if (std::fabs(e) > tol1) {
            // Parabola through x, w, v: its step would be p / q; here p and q
            // only decide whether the parabola is usable.
            double r = (x - w) * (fx - fv); // slope term of the w side
            double q = (x - v) * (fx - fw); // slope term of the v side, then the denominator
            double p = (x - v) * q - (x - w) * r; // numerator
            q = (q - r) / fitDivisor;
            if (q > 0.0)
                p = -p;
            q = std::fabs(q);
            fitAccepted = std::fabs(p) < std::fabs(0.5 * q * e)
                       && p > q * (a - x)
                       && p < q * (b - x);
        }

        if (fitAccepted) {
            // A usable parabola only shortens the previous step, same direction.
            e = d;
            d = goldenFraction * e;
        } else {
            // Golden section into the larger part of the bracket.
            e = xm > x ? b - x : a - x;
            d = goldenFraction * e;
        }

        double const u = x + stepAtLeastTolerance(d, tol1); // trial point
        double const fu = objective(u);                     // its value

        if (fu <= fx) {
            // At least as good: the trial point becomes the best, ties to the newer.
            if (u < x)
                b = x;
            else
                a = x;
            v = w;
            w = x;
            x = u;
            fv = fw;
            fw = fx;
            fx = fu;
        } else {
            // No better (or NaN): it only narrows the bracket on its side.
            if (u < x)
                a = u;
            else
                b = u;
            if (fu <= fw || w == x) {
                v = w;
                w = u;
                fv = fw;
                fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u;
                fv = fu;
            }
        }

        ++iteration;
        if (iteration >= maxIter)
            return x;
    }
}

} // namespace qel
