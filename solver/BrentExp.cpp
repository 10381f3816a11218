#include "BrentExp.h"

#include <cmath>
#include <limits>
#include <utility>

namespace qel {

namespace {

constexpr double goldenFraction = 0.381966;   // every step is this fraction of a reference length
constexpr double absoluteTolerance = 1e-10;   // floor added to the relative tolerance
constexpr double fitDivisor = 5.0;            // divisor of the fit's denominator

constexpr double vanishedWeightSum = 1e-10;   // weight sums below this count as underflowed
constexpr double lowerLambda = -100.0;        // bracket for lambda
constexpr double upperLambda = 100.0;
constexpr double startLambda = 0.0;
constexpr double lambdaTolerance = 1e-8;
constexpr int lambdaIterations = 100;
constexpr double degenerateLambda = -1.7e308; // lambda of both fixed answers
constexpr double vanishedGamma = 1.7e308;     // gamma when no weighting fits
constexpr double extremeGamma = 1.0;          // gamma when the target is an extreme value

// The C library's exp itself, with no call of ours in between.
double (*const expOf)(double) = static_cast<double (*)(double)>(std::exp);

// exp(lambda * x_i) for every value: the weights before normalisation.
RealMatrix unnormalisedWeights(double lambda, RealMatrix const& values)
{
    RealMatrix weights = lambda * values;
    weights.fxn(expOf);
    return weights;
}

} // namespace

double brent(Objective objective, RealMatrix const& data, double extra,
             double end1, double start, double end2, double tol, int maxIter)
{
    double a = end2 > end1 ? end1 : end2; // lower end of the bracket
    double b = end1 > end2 ? end1 : end2; // upper end of the bracket
    double fx = objective(start, data, extra);
    if (maxIter <= 0)
        return start;

    double x = start;   // best point so far
    double w = start;   // second-best point
    double v = start;   // third point kept for the fit
    double fw = fx;     // objective at w
    double fv = fx;     // objective at v
    double d = 0.0;     // step of the current (until replaced, the previous) iteration
    double e = 0.0;     // reference length of the iteration
    int iteration = 0;  // trial evaluations made

    for (;;) {
        double const xm = (a + b) * 0.5;               // midpoint of the bracket
        double const tol1 = tol * std::fabs(x) + absoluteTolerance;
        double const tol2 = tol1 + tol1;
        if (tol2 - 0.5 * (b - a) >= std::fabs(x - xm))
            return x;

        bool fitAccepted = false;
        if (std::fabs(e) > tol1) {
            double r = (x - w) * (fx - fv);
            double q = (x - v) * (fx - fw);
            double p = (x - v) * q - (x - w) * r;
            q = (q - r) / fitDivisor;
            if (q > 0.0)
                p = -p;
            q = std::fabs(q);
            fitAccepted = std::fabs(p) < std::fabs(0.5 * q * e)
                       && p > q * (a - x)
                       && p < q * (b - x);
        }

        if (fitAccepted) {
            // A usable parabola only shortens the previous step, same direction.
            e = d;
            d = goldenFraction * e;
        } else {
            // Golden section into the larger part of the bracket.
            e = xm > x ? b - x : a - x;
            d = goldenFraction * e;
        }

        double const step = std::fabs(d) < tol1 ? (d < 0.0 ? -std::fabs(tol1) : std::fabs(tol1)) : d;
        double const u = x + step;                     // trial point
        double const fu = objective(u, data, extra);   // its value

        if (fu <= fx) {
            // At least as good: the trial point becomes the best, ties to the newer.
            if (u < x)
                b = x;
            else
                a = x;
            v = w;
            w = x;
            x = u;
            fv = fw;
            fw = fx;
            fx = fu;
        } else {
            // No better (or NaN): it only narrows the bracket on its side.
            if (u < x)
                a = u;
            else
                b = u;
            if (fu <= fw || w == x) {
                v = w;
                w = u;
                fv = fw;
                fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u;
                fv = fu;
            }
        }

        ++iteration;
        if (iteration >= maxIter)
            return x;
    }
}

double meanConstraintFxn(double lambda, RealMatrix const& values, double target)
{
    RealMatrix weights = unnormalisedWeights(lambda, values);
    double const total = weights.sum();
    if (total < vanishedWeightSum)
        return std::numeric_limits<double>::infinity(); // the weights vanished: no fit at all
    weights /= total;
    double const mean = std::move(weights).dot(values).sum(); // the product reuses the weights' storage
    return std::fabs(mean - target);
}

int getLambdaGamma(RealMatrix const& values, double target, double& lambda, double& gamma)
{
    if (values.empty()) {
        lambda = degenerateLambda;
        gamma = vanishedGamma;
        return 1;
    }
    double const hi = values.max();
    double const lo = values.min();
    if (target == hi || target == lo) {
        lambda = degenerateLambda;
        gamma = extremeGamma;
        return 1;
    }
    // No weighting has a mean outside the values' range. Values holding a NaN
    // have no range: every weighted mean is NaN, which the search reports.
    bool const hasRange = !std::isnan(values.sum());
    if (hasRange && (target > hi || target < lo)) {
        lambda = degenerateLambda;
        gamma = vanishedGamma;
        return 1;
    }
    lambda = brent(meanConstraintFxn, values, target, lowerLambda, startLambda, upperLambda,
                   lambdaTolerance, lambdaIterations);
    double const total = unnormalisedWeights(lambda, values).sum();
    if (total < vanishedWeightSum) {
        lambda = degenerateLambda;
        gamma = vanishedGamma;
    } else {
        gamma = 1.0 / total;
    }
    return 1;
}

} // namespace qel
