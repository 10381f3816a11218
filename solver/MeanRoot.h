#pragma once

// The exponent whose weights meet a mean exactly: the root of the weighted
// mean m(lambda) = target, found without the search's bracket or tolerance.

#include "RealMatrix.h"

namespace qel {

// The values seen from the target, in units of a power of two near their
// range: d(x) = (x - target) * 2^-k lies in [-1, 1], so the root finder's
// numbers stay near 1 whatever the values' scale and offset. Scaling by a
// power of two is exact, so lambda converts back without rounding.
class Centring {
public:
    Centring(double lo, double hi, double target); // lo < target < hi, all finite

    double operator()(double x) const;    // d(x)
    double lowest() const { return lowest_; }   // d(lo), negative
    double highest() const { return highest_; } // d(hi), positive
    double span() const { return highest_ - lowest_; } // in [0.5, 1]
    double lambdaOf(double mu) const;      // lambda with lambda * (x - target) = mu * d(x)

private:
    double target_;
    bool halved_;   // x - target would overflow: d is taken from x / 2 - target / 2
    double scaleA_; // 2^-k as two factors, each a normal double
    double scaleB_;
    double lowest_;
    double highest_;
};

// mu at which the weights exp(mu * d(x_i)) have the weighted mean d = 0,
// by Newton's method on log(sum over d > 0 of w d) - log(sum over d < 0 of
// w |d|), which rises with mu and is nearly straight far from the root,
// kept inside a bracket that bisection falls back on. Each evaluation
// subtracts the largest exponent, so no weight overflows. At most
// maxRootEvaluations passes over the values, their number stored in
// *evaluationCount when given; NaN when no root is found.
constexpr int maxRootEvaluations = 60;
double meanRoot(RealMatrix const& values, Centring const& centring, int* evaluationCount = nullptr);

} // namespace qel
