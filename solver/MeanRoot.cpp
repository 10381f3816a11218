#include "MeanRoot.h"

#include "CompensatedSum.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace qel {

Centring::Centring(double lo, double hi, double target)
    : target_(target), halved_(!std::isfinite(hi - lo))
{
    double const span = halved_ ? hi * 0.5 - lo * 0.5 : hi - lo;
    int k = 0;
    std::frexp(span, &k); // span = m * 2^k with m in [0.5, 1)
    scaleA_ = std::ldexp(1.0, -k / 2);
    scaleB_ = std::ldexp(1.0, -k - (-k / 2));
    lowest_ = (*this)(lo);
    highest_ = (*this)(hi);
}

double Centring::operator()(double x) const
{
    double const fromTarget = halved_ ? x * 0.5 - target_ * 0.5 : x - target_;
    return fromTarget * scaleA_ * scaleB_;
}

double Centring::lambdaOf(double mu) const
{
    double const lambda = mu * scaleA_ * scaleB_;
    return halved_ ? lambda * 0.5 : lambda;
}

namespace {

// The log-ratio of the two sides' pull at mu, and its derivative.
struct LogRatio {
    double value; // log(P) - log(N)
    double slope; // its derivative in mu, positive
};

LogRatio logRatioAt(double mu, double const* x, std::size_t n, Centring const& centring)
{
    // The largest exponent is mu * d at the end that mu pulls toward.
    double const top = mu >= 0.0 ? centring.highest() : centring.lowest();
    // The two pulls decide where the root lies, so they are summed without
    // drift; the slope only steers Newton's steps.
    CompensatedSum pull;      // P: sum over d > 0 of w d
    double pullSquares = 0.0; // sum over d > 0 of w d^2
    CompensatedSum push;      // N: sum over d < 0 of w |d|
    double pushSquares = 0.0; // sum over d < 0 of w d^2
    for (std::size_t i = 0; i < n; ++i) {
        double const d = centring(x[i]);
        double const w = std::exp(mu * (d - top));
        if (d > 0.0) {
            pull.add(w * d);
            pullSquares += w * d * d;
        } else if (d < 0.0) {
            push.add(-(w * d));
            pushSquares += w * d * d;
        }
    }
    double const pulled = pull.value();
    double const pushed = push.value();
    return {std::log(pulled) - std::log(pushed), pullSquares / pulled + pushSquares / pushed};
}

} // namespace

double meanRoot(RealMatrix const& values, Centring const& centring, int* evaluationCount)
{
    double const* const x = values.data();
    std::size_t const n = values.elementCount();
    double const none = std::numeric_limits<double>::quiet_NaN();
    int evaluations = 0;
    auto evaluate = [&](double mu) {
        ++evaluations;
        return logRatioAt(mu, x, n, centring);
    };
    auto found = [&](double root) {
        if (evaluationCount != nullptr)
            *evaluationCount = evaluations;
        return root;
    };

    // Bounds of the root from the values nearest the target on either side:
    // beyond them one side's pull outweighs the whole of the other's.
    double nearestBelow = -std::numeric_limits<double>::infinity();
    double nearestAbove = std::numeric_limits<double>::infinity();
    double sumBelow = 0.0;
    double sumAbove = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double const d = centring(x[i]);
        if (d < 0.0) {
            sumBelow -= d;
            if (d > nearestBelow)
                nearestBelow = d;
        } else if (d > 0.0) {
            sumAbove += d;
            if (d < nearestAbove)
                nearestAbove = d;
        }
    }
    if (!(sumBelow > 0.0 && sumAbove > 0.0))
        return found(none); // a side vanished in the scaling

    double mu = 0.0;
    LogRatio at = evaluate(mu);
    if (at.value == 0.0)
        return found(mu);
    constexpr double margin = 1.0 + 0x1p-40; // the bound is the root itself for two values
    double a = 0.0; // the log-ratio is below 0 at a
    double b = 0.0; // and above 0 at b
    if (at.value < 0.0) {
        double const bound = (std::log(sumBelow) - std::log(centring.highest()))
                           / (centring.highest() - nearestBelow);
        b = bound > 0.0 ? bound * margin : std::numeric_limits<double>::min();
    } else {
        double const bound = (std::log(-centring.lowest()) - std::log(sumAbove))
                           / (nearestAbove - centring.lowest());
        a = bound < 0.0 ? bound * margin : -std::numeric_limits<double>::min();
    }
    // Values next to the target, seen in units of a vast range, put the
    // bound beyond double; a root beyond it would give no finite lambda.
    double const largest = std::numeric_limits<double>::max();
    a = std::fmax(a, -largest);
    b = std::fmin(b, largest);
    if (!(std::isfinite(a) && std::isfinite(b)))
        return found(none);

    double step = b - a;      // the last step taken
    double stepBefore = step; // the one before it
    while (evaluations < maxRootEvaluations) {
        double next = mu - at.value / at.slope;
        // A Newton step within a few ulps: mu is the root as near as the
        // sums can tell; bisecting on would only halve a stale bracket.
        if (std::isfinite(next) && std::fabs(next - mu) <= 0x1p-50 * std::fabs(mu))
            return found(next > a && next < b ? next : mu);
        bool const newton = std::isfinite(next) && next > a && next < b
                         && std::fabs(2.0 * at.value) <= std::fabs(stepBefore * at.slope);
        stepBefore = step;
        if (newton) {
            step = mu - next;
        } else {
            // Newton would leave the bracket or shrinks too slowly: halve it.
            step = 0.5 * (b - a);
            next = a + step;
        }
        if (next == mu || std::fabs(step) <= 0x1p-52 * std::fabs(next))
            return found(next); // the step is below the last bit
        mu = next;
        at = evaluate(mu);
        if (at.value == 0.0)
            return found(mu);
        if (at.value < 0.0)
            a = mu;
        else
            b = mu;
    }
    return found(mu);
}

} // namespace qel
