#pragma once

// The exponential weights exp(lambda * x_i) of one set of values, evaluated
// again and again over one buffer: the search's objective without a
// temporary per evaluation. Every result has the bits of the matrix
// operations it stands for (meanConstraintFxn, and the weight sum behind
// gamma), on any number of threads: the exps and the per-weight products are
// computed in chunks on the team while the calling thread adds them up in
// index order.

#include "Centring.h"
#include "RealMatrix.h"
#include "ThreadTeam.h"

#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

namespace qel {

// Weight sums below this count as underflowed: no usable weighting.
constexpr double vanishedWeightSum = 1e-10;

// The C library's exp itself, with no call of ours in between.
inline double (*const expOf)(double) = static_cast<double (*)(double)>(std::exp);

// What a final pass over the weights at one lambda gives: gamma's sum, and
// what decides whether those weights stand.
struct WeightSums {
    double total;          // sum of w_i from +0.0 in storage order: (lambda * values).fxn(exp).sum()
    double accurateTotal;  // the same sum to about an ulp
    double centredMoment;  // sum of w_i d(x_i), d the centring's coordinates
    double centredSquares; // sum of w_i d(x_i)^2

    double centredMean() const { return centredMoment / total; }
    double centredVariance() const { return centredSquares / total - centredMean() * centredMean(); }
};

class ExpWeights {
public:
    // Values x[0 .. n), finite or not, lo and hi their least and largest
    // when all are finite (else NaN: the objective then takes every pass).
    // The values and the team must outlive the object; the team's threads
    // share the passes from parallelThreshold values on.
    ExpWeights(double const* x, std::size_t n, double lo, double hi, ThreadTeam& team);

    // meanConstraintFxn(lambda, values, target), to the bit.
    double meanGap(double lambda, double target);

    // (lambda * values).fxn(exp).sum(), to the bit.
    double weightSum(double lambda);

    // The sums of one pass at lambda, seen through centring.
    WeightSums weightSums(double lambda, Centring const& centring);

private:
    double const* x_;       // the values, in storage order
    std::size_t n_;         // how many
    double lo_;             // their extremes, NaN when unknown
    double hi_;
    ThreadTeam& team_;
    bool parallel_;         // whether the team shares the passes
    // The weights of the pass in progress: in place for a few values, which
    // spares a short call its only allocation.
    static constexpr std::size_t inPlace = 16;
    double local_[inPlace];
    std::unique_ptr<double[]> heap_; // left unset: each pass writes before it reads, in pieces that can be stopped
    double* w_;

    // fill(begin, end) writes w_[begin, end); returns their sum from +0.0 in
    // index order. The search's passes: their one sum stays in a register.
    template <class Fill>
    double sumPass(Fill const& fill);

    // The same with any sums: sums.add(i) takes w_[i] into
    // the sums, for every i in index order on the calling thread. The sums
    // travel by value, so that they stay in registers.
    template <class Fill, class Sums>
    Sums pass(Fill const& fill, Sums sums);

    // Where the values' extremes decide the objective without a pass:
    // NaN when the largest weight overflows, +inf when n copies of it stay
    // below the vanishing sum. False when a pass is needed.
    bool decidedByExtremes(double lambda, double& gap) const;
};

} // namespace qel
