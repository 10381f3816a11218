#pragma once

// A running sum that carries the rounding error of every addition
// (Neumaier's variant of Kahan summation): accurate to about an ulp however
// many terms, where a plain sum drifts by up to n ulps.

#include <cmath>

namespace qel {

class CompensatedSum {
public:
    void add(double term)
    {
        double const next = sum_ + term;
        if (std::fabs(sum_) >= std::fabs(term))
            correction_ += (sum_ - next) + term;
        else
            correction_ += (term - next) + sum_;
        sum_ = next;
    }
    // An infinite sum stays infinite: its correction, inf - inf, is NaN.
    double value() const { return std::isinf(sum_) ? sum_ : sum_ + correction_; }

private:
    double sum_ = 0.0;        // the plain sum
    double correction_ = 0.0; // what its additions rounded away
};

} // namespace qel
