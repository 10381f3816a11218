#include "ExpWeights.h"

#include "CompensatedSum.h"
#include "MeanRoot.h"

#include <cmath>
#include <limits>

namespace qel {

namespace {

constexpr double vanishedWeightSum = 1e-10; // weight sums below this count as underflowed

// The C library's exp itself, with no call of ours in between.
double (*const expOf)(double) = static_cast<double (*)(double)>(std::exp);

} // namespace

ExpWeights::ExpWeights(RealMatrix const& values)
    : x_(values.data()), n_(values.elementCount()), w_(n_)
{
}

double ExpWeights::weightSum(double lambda)
{
    double* const w = w_.data();
    double total = 0.0;
    for (std::size_t i = 0; i < n_; ++i) {
        w[i] = expOf(lambda * x_[i]);
        total = total + w[i];
    }
    return total;
}

double ExpWeights::meanGap(double lambda, double target)
{
    double const total = weightSum(lambda);
    if (total < vanishedWeightSum)
        return std::numeric_limits<double>::infinity(); // the weights vanished: no fit at all
    double const* const w = w_.data();
    double mean = 0.0;
    for (std::size_t i = 0; i < n_; ++i)
        mean = mean + ((w[i] / total) * x_[i] + 0.0); // a product's +0.0 turns -0 into +0
    return std::fabs(mean - target);
}

double ExpWeights::accurateSum() const
{
    CompensatedSum total;
    for (double w : w_)
        total.add(w);
    return total.value();
}

double ExpWeights::centredGap(double total, Centring const& centring) const
{
    double const* const w = w_.data();
    double gap = 0.0;
    for (std::size_t i = 0; i < n_; ++i)
        gap = gap + (w[i] / total) * centring(x_[i]);
    return gap;
}

} // namespace qel
