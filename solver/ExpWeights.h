#pragma once

// The exponential weights of one set of values, evaluated again and again
// over one buffer: the solver's objective without a temporary per
// evaluation. Every result has the bits of the matrix operations it stands
// for (meanConstraintFxn, and the weight sum behind gamma).

#include "RealMatrix.h"

#include <cstddef>
#include <vector>

namespace qel {

class Centring;

class ExpWeights {
public:
    explicit ExpWeights(RealMatrix const& values);

    // meanConstraintFxn(lambda, values, target), to the bit.
    double meanGap(double lambda, double target);

    // Stores w_i = exp(lambda * x_i) and returns their sum from +0.0 in
    // storage order: (lambda * values).fxn(exp).sum(), to the bit.
    double weightSum(double lambda);

    // After weightSum: the sum of the same weights to about an ulp.
    double accurateSum() const;

    // After weightSum: the weighted mean's distance from the target in the
    // centring's units, sum of (w_i / total) * d(x_i).
    double centredGap(double total, Centring const& centring) const;

private:
    double const* x_;       // the values, in storage order
    std::size_t n_;         // how many
    std::vector<double> w_; // the weights of the last pass
};

} // namespace qel
