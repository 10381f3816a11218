#include "BrentExp.h"

#include "BrentSearch.h"
#include "ExpWeights.h"
#include "MeanRoot.h"
#include "ThreadCount.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

namespace qel {

namespace {

constexpr double lowerLambda = -100.0;        // bracket for lambda
constexpr double upperLambda = 100.0;
constexpr double startLambda = 0.0;
constexpr double lambdaTolerance = 1e-8;
constexpr int lambdaIterations = 100;
constexpr double degenerateLambda = -1.7e308; // lambda of both fixed answers
constexpr double vanishedGamma = 1.7e308;     // gamma when no weighting fits
constexpr double extremeGamma = 1.0;          // gamma when the target is an extreme value

// How near the target the search's answer must come to stand, and how near
// a mended one must come, as fractions of the values' range.
constexpr double searchAnswerTolerance = 1e-6;
constexpr double mendedAnswerTolerance = 1e-9;

// exp(lambda * x_i) for every value: the weights before normalisation.
RealMatrix unnormalisedWeights(double lambda, RealMatrix const& values)
{
    RealMatrix weights = lambda * values;
    weights.fxn(expOf);
    return weights;
}

bool anyOf(RealMatrix const& values, bool (*test)(double))
{
    double const* const x = values.data();
    for (std::size_t i = 0; i < values.elementCount(); ++i)
        if (test(x[i]))
            return true;
    return false;
}

bool isNan(double x) { return std::isnan(x); }
bool isInfinite(double x) { return std::isinf(x); }

// The search of lambda on its fixed bracket, over the buffered objective.
double searchedLambda(ExpWeights& weights, double target)
{
    return brentMinimise([&](double lambda) { return weights.meanGap(lambda, target); },
                         lowerLambda, startLambda, upperLambda, lambdaTolerance, lambdaIterations);
}

// Whether gamma * exp(lambda * x_i) with gamma = 1 / total is a weighting at
// all in double, and if so whether its mean lies within tolerance of the
// target, as a fraction of the range. The weights are those of the last
// weightSum, whose result total is.
bool meetsTarget(ExpWeights const& weights, double total, Centring const& centring, double tolerance)
{
    if (!(total > 0.0 && total <= std::numeric_limits<double>::max() && std::isfinite(1.0 / total)))
        return false;
    return std::fabs(weights.centredGap(total, centring)) <= tolerance * centring.span();
}

void setVanished(double& lambda, double& gamma)
{
    lambda = degenerateLambda;
    gamma = vanishedGamma;
}

} // namespace

double brent(Objective objective, RealMatrix const& data, double extra,
             double end1, double start, double end2, double tol, int maxIter)
{
    return brentMinimise([&](double point) { return objective(point, data, extra); },
                         end1, start, end2, tol, maxIter);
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

namespace {

int solveOne(RealMatrix const& values, double target, double& lambda, double& gamma, unsigned threads)
{
    if (values.empty()) {
        setVanished(lambda, gamma);
        return 1;
    }
    double const hi = values.max();
    double const lo = values.min();
    if (target == hi || target == lo) {
        lambda = degenerateLambda;
        gamma = extremeGamma;
        return 1;
    }
    ExpWeights weights(values, threads);
    // Values holding a NaN have no range and a NaN target no gap: every
    // weighted mean, or every gap, is NaN, and the search reports its start.
    if (anyOf(values, isNan) || std::isnan(target)) {
        lambda = searchedLambda(weights, target);
        double const total = weights.weightSum(lambda);
        if (total < vanishedWeightSum)
            setVanished(lambda, gamma);
        else
            gamma = 1.0 / total;
        return 1;
    }
    // No weighting has a mean outside the values' range, and values holding
    // an infinity have no weighting with a finite mean.
    if (target > hi || target < lo || anyOf(values, isInfinite)) {
        setVanished(lambda, gamma);
        return 1;
    }

    Centring const centring(lo, hi, target);
    lambda = searchedLambda(weights, target);
    double total = weights.weightSum(lambda); // the pass gamma needs, checked on the way
    if (meetsTarget(weights, total, centring, searchAnswerTolerance)) {
        gamma = 1.0 / total;
        return 1;
    }
    // The search settled where the target is missed: flat stretches, its
    // bracket, its tolerance or its iteration limit. Solve for the mean.
    // Its gamma owes nothing to the search's bits, so its sum may be exact.
    lambda = centring.lambdaOf(meanRoot(values, centring));
    weights.weightSum(lambda);
    total = weights.accurateSum();
    if (meetsTarget(weights, total, centring, mendedAnswerTolerance))
        gamma = 1.0 / total;
    else
        setVanished(lambda, gamma); // these weights do not exist in double
    return 1;
}

} // namespace

int getLambdaGamma(RealMatrix const& values, double target, double& lambda, double& gamma)
{
    unsigned const threads = values.elementCount() < parallelThreshold ? 1 : threadCount();
    return solveOne(values, target, lambda, gamma, threads);
}

void getLambdaGammaMany(RealMatrix const& values, double const* targets, std::size_t count,
                        double* lambdas, double* gammas)
{
    unsigned const threads = threadCount();
    // Many targets share the threads one per target; few targets over many
    // values share them inside each solve.
    bool const acrossTargets = threads > 1 && count > 1
                            && (values.elementCount() < parallelThreshold || count >= 2 * threads);
    if (!acrossTargets) {
        for (std::size_t k = 0; k < count; ++k)
            solveOne(values, targets[k], lambdas[k], gammas[k], threads);
        return;
    }
    // Enough chunks for the threads to balance, few enough to cost nothing.
    std::size_t const perChunk = std::clamp<std::size_t>(count / (8 * threads), 1, 64);
    std::size_t const chunks = (count + perChunk - 1) / perChunk;
    std::atomic<bool> outOfMemory{false};
    ChunkPipeline pipeline(threads, chunks);
    pipeline.run(
        chunks,
        [&](std::size_t chunk) {
            std::size_t const end = std::min(count, (chunk + 1) * perChunk);
            try {
                for (std::size_t k = chunk * perChunk; k < end; ++k)
                    solveOne(values, targets[k], lambdas[k], gammas[k], 1);
            } catch (std::bad_alloc const&) {
                outOfMemory.store(true); // rethrown on the calling thread
            }
        },
        [](std::size_t) {});
    if (outOfMemory.load())
        throw std::bad_alloc();
}

} // namespace qel
