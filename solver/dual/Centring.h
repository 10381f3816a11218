#pragma once

// The problem's coordinates: values seen from the target, in units of a
// power of two near their range. d(x) = (x - target) * 2^-k lies in
// [-1, 1], so a solver's numbers stay near 1 whatever the values' scale and
// offset. Scaling by a power of two is exact, so an exponent converts back
// to the values' units without rounding.

#include <cstddef>

namespace qel {

class Centring {
public:
    Centring(double lo, double hi, double target); // lo <= target <= hi, lo < hi, all finite

    // The same coordinates in the values' own units, d(x) = x - target (or
    // halved where that overflows): for values beside the target that the
    // range's scale would take below the least double.
    static Centring unscaled(double lo, double hi, double target);

    double operator()(double x) const     // d(x)
    {
        double const fromTarget = halved_ ? x * 0.5 - target_ * 0.5 : x - target_;
        return fromTarget * scaleA_ * scaleB_;
    }
    // d(x[i]) into d[i] for i < n, each with the bits of d(x[i]).
    void operator()(double const* x, double* d, std::size_t n) const;
    // The same, and in the same sweep sum[i] = mu * d[i] where first, else
    // sum[i] + mu * d[i]: one feature's share of the exponents mu . d_i.
    void addTerms(double const* x, double* d, double mu, double* sum, bool first, std::size_t n) const;
    double lowest() const { return lowest_; }   // d(lo), at most 0
    double highest() const { return highest_; } // d(hi), at least 0
    double span() const { return highest_ - lowest_; } // in [0.5, 1]
    double target() const { return target_; }
    bool halved() const { return halved_; }     // d is taken from x / 2 - target / 2
    double scaleA() const { return scaleA_; }   // d = (x - target) * scaleA() * scaleB()
    double scaleB() const { return scaleB_; }
    double lambdaOf(double mu) const;      // lambda with lambda * (x - target) = mu * d(x)
    double muOf(double lambda) const;      // the inverse of lambdaOf, where it is finite

private:
    double target_;
    bool halved_;   // x - target would overflow: d is taken from x / 2 - target / 2
    double scaleA_; // 2^-k as two factors, each a normal double
    double scaleB_;
    double lowest_;
    double highest_;
};

} // namespace qel
