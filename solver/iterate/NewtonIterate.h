#pragma once

// Newton's method on an increasing function, kept inside a bracket that
// bisection falls back on: the iteration alone, knowing nothing of the
// problem. f(x) returns the value and the slope at x.

#include <cfloat>
#include <cmath>

namespace qel {

// The middle of the bracket [a, b]. One that reaches beyond 2^64 times its
// nearer end on one side of 0 is halved in the exponent (the geometric mean,
// from at least the least normal double), so that a root is reached in as
// many steps as the bracket has binades, some ten, not as many as it has
// bits. The nearer end counts as at least 1 while f tells how far the root
// is, and as the least normal double once f is infinite and tells nothing.
inline double bracketMiddle(double a, double b, bool blind)
{
    constexpr double vast = 0x1p64;
    double const floor = blind ? DBL_MIN : 1.0;
    if (a >= 0.0 && b > vast * std::fmax(a, floor))
        return std::sqrt(std::fmax(a, DBL_MIN)) * std::sqrt(b);
    if (b <= 0.0 && -a > vast * std::fmax(-b, floor))
        return -(std::sqrt(std::fmax(-b, DBL_MIN)) * std::sqrt(-a));
    return a + 0.5 * (b - a);
}

struct NewtonPoint {
    double value; // f(x)
    double slope; // f'(x), positive
};

struct NewtonResult {
    double root;     // NaN when none was found
    int evaluations; // of f, the caller's first one included
};

// The root of an increasing f in [a, b], where f(a) <= 0 <= f(b), from x in
// [a, b] at which the caller has evaluated f as at (evaluations counts that
// and any the caller made before). Stops when a step falls within a few
// ulps of x, or after maxEvaluations in all.
template <class F>
NewtonResult newtonIterate(F&& f, double x, NewtonPoint at, double a, double b, int evaluations,
                           int maxEvaluations)
{
    double step = b - a;      // the last step taken
    double stepBefore = step; // the one before it
    while (evaluations < maxEvaluations) {
        if (at.value == 0.0)
            return {x, evaluations};
        if (at.value < 0.0)
            a = x;
        else
            b = x;
        // An infinite value or slope (sums beyond double) gives no step:
        // the bracket is halved instead.
        bool const finite = std::isfinite(at.value) && std::isfinite(at.slope);
        double next = finite ? x - at.value / at.slope : NAN;
        // A Newton step within a few ulps: x is the root as near as f can
        // tell; bisecting on would only halve a stale bracket.
        if (std::isfinite(next) && std::fabs(next - x) <= 0x1p-50 * std::fabs(x))
            return {next > a && next < b ? next : x, evaluations};
        bool const newton = std::isfinite(next) && next > a && next < b
                         && std::fabs(2.0 * at.value) <= std::fabs(stepBefore * at.slope);
        stepBefore = step;
        if (newton) {
            step = x - next;
        } else {
            // Newton would leave the bracket or shrinks too slowly: halve it.
            next = bracketMiddle(a, b, !std::isfinite(at.value));
            step = next - a;
        }
        if (next == x || std::fabs(step) <= 0x1p-52 * std::fabs(next))
            return {next, evaluations}; // the step is below the last bit
        x = next;
        at = f(x);
        ++evaluations;
    }
    return {x, evaluations};
}

} // namespace qel
