/*
 * Maps values to target-centred coordinates scaled by a power of two, and converts multipliers
 * between the two scales. The constructor fixes the scale and whether values are halved first; the
 * array passes and both conversions then read that state. Both array passes run through one loop
 * template, which picks the halving at compile time.
 */
#include "Centring.h"

#include <cmath>

namespace qel {

Centring::Centring(double lo, double hi, double target)
    : target_(target), halved_(!std::isfinite(hi - lo))
{
    double const span = halved_ ? hi * 0.5 - lo * 0.5 : hi - lo;
    int k = 0;
    std::frexp(span, &k); // span = m * 2^k with m in [0.5, 1)
    // The exponent is split because 2^-k alone can overflow for a tiny span. For lo = 0, hi = 10,
    // target = 4, k is 4, both factors are 1/4, and the ends map to -0.25 and 0.375.
    scaleA_ = std::ldexp(1.0, -k / 2);
    scaleB_ = std::ldexp(1.0, -k - (-k / 2));
    lowest_ = (*this)(lo);
    highest_ = (*this)(hi);
}

namespace {

// d[i] = d(x[i]) for i < n, each also handed to use(i, d[i]): one plain
// loop per choice, so that the compiler can vectorise it.
template <bool halved, class Use>
void centred(double const* x, double* d, std::size_t n, double target, double a, double b, Use const& use)
{
    double const halfTarget = target * 0.5;
    for (std::size_t i = 0; i < n; ++i) {
        // Multiplying by a, then b, keeps the bits of the single-value operator.
        double const v = (halved ? x[i] * 0.5 - halfTarget : x[i] - target) * a * b;
        d[i] = v;
        use(i, v);
    }
}

} // namespace

void Centring::operator()(double const* x, double* d, std::size_t n) const
{
    auto const none = [](std::size_t, double) {};
    if (halved_)
        centred<true>(x, d, n, target_, scaleA_, scaleB_, none);
    else
        centred<false>(x, d, n, target_, scaleA_, scaleB_, none);
}

void Centring::addTerms(double const* x, double* d, double mu, double* sum, bool first, std::size_t n) const
{
    // Overwrites, so sum needs no initial values on the first feature.
    auto const start = [sum, mu](std::size_t i, double v) { sum[i] = mu * v; };
    auto const add = [sum, mu](std::size_t i, double v) { sum[i] = sum[i] + mu * v; };
    if (halved_ && first)
        centred<true>(x, d, n, target_, scaleA_, scaleB_, start);
    else if (halved_)
        centred<true>(x, d, n, target_, scaleA_, scaleB_, add);
    else if (first)
        centred<false>(x, d, n, target_, scaleA_, scaleB_, start);
    else
        centred<false>(x, d, n, target_, scaleA_, scaleB_, add);
}

Centring Centring::unscaled(double lo, double hi, double target)
{
    Centring c(lo, hi, target);
    c.scaleA_ = 1.0;
    c.scaleB_ = 1.0;
    // The constructor computed both ends with the old scales.
    c.lowest_ = c(lo);
    c.highest_ = c(hi);
    return c;
}

double Centring::lambdaOf(double mu) const
{
    double const lambda = mu * scaleA_ * scaleB_;
    return halved_ ? lambda * 0.5 : lambda;
}

double Centring::muOf(double lambda) const
{
    double const mu = (halved_ ? lambda * 2.0 : lambda) / scaleA_ / scaleB_;
    return mu;
}

} // namespace qel
