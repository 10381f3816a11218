/*
 * Turns values into offsets from a target, scaled by a power of two that brings their range into
 * [0.5, 1) unless unscaled, and converts exponents to and from that scale.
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
    // 2^-k is split because it can overflow alone: a span of 2^-1074 has k = -1073, giving factors
    // 2^536 and 2^537.
    scaleA_ = std::ldexp(1.0, -k / 2);
    scaleB_ = std::ldexp(1.0, -k - (-k / 2));
    lowest_ = (*this)(lo);
    highest_ = (*this)(hi);
}

void Centring::operator()(double const* x, double* d, std::size_t n) const
{
    // The choice made once, so that each loop is a plain one the compiler
    // can vectorise.
    double const target = target_;
    double const a = scaleA_;
    double const b = scaleB_;
    if (halved_) {
        double const halfTarget = target * 0.5;
        for (std::size_t i = 0; i < n; ++i)
            d[i] = (x[i] * 0.5 - halfTarget) * a * b;
    } else {
        for (std::size_t i = 0; i < n; ++i)
            d[i] = (x[i] - target) * a * b;
    }
}

Centring Centring::unscaled(double lo, double hi, double target)
{
    Centring c(lo, hi, target);
    c.scaleA_ = 1.0;
    c.scaleB_ = 1.0;
    // The constructor computed both ends with the scales just replaced.
    c.lowest_ = c(lo);
    c.highest_ = c(hi);
    return c;
}

// Keeps mu * d equal to lambda * (x - target), so lambda absorbs d's factors, the half included.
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
