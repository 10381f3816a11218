#include "GetLambdaGamma.h"

#include "BrentSearch.h"
#include "Centring.h"
#include "DualEvaluator.h"
#include "ExpWeights.h"
#include "MeanRoot.h"
#include "ThreadCount.h"
#include "ThreadTeam.h"
#include "ValueSummary.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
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

// How near the exact weights the search's must come to stand, relatively,
// and how near the target a mended answer's mean must come, as a fraction
// of the values' range.
constexpr double keptWeightTolerance = 1e-6;
constexpr double mendedAnswerTolerance = 1e-9;

// exp(lambda * x_i) for every value: the weights before normalisation.
RealMatrix unnormalisedWeights(double lambda, RealMatrix const& values)
{
    RealMatrix weights = lambda * values;
    weights.fxn(expOf);
    return weights;
}

// Whether gamma = 1 / total makes gamma * exp(lambda * x_i) a weighting in
// double at all.
bool isWeighting(double total)
{
    return total > 0.0 && total <= std::numeric_limits<double>::max() && std::isfinite(1.0 / total);
}

// Whether the search's weights stand: each within keptWeightTolerance of the
// exact weight, relatively. Their error is, to first order, the mean's gap
// times the distance from the mean over the variance.
bool searchAnswerStands(WeightSums const& sums, Centring const& centring)
{
    if (!isWeighting(sums.total))
        return false;
    double const gap = sums.centredMean();
    double const variance = sums.centredVariance();
    double const farthest = std::fmax(centring.highest() - gap, gap - centring.lowest());
    return variance > 0.0 && std::fabs(gap) * farthest <= keptWeightTolerance * variance;
}

// Whether a mended answer's weights, in double, meet the target.
bool mendedAnswerStands(WeightSums const& sums, Centring const& centring)
{
    double const total = sums.accurateTotal;
    return isWeighting(total) && std::fabs(sums.centredMoment / total) <= mendedAnswerTolerance * centring.span();
}

LambdaGammaStatus setVanished(double& lambda, double& gamma)
{
    lambda = degenerateLambda;
    gamma = vanishedGamma;
    return LambdaGammaStatus::noWeighting;
}

// The targets of one call over the same values: what depends on the values
// alone is found once, the search's buffer allocated at the first target
// that needs it.
class ValuesSolver {
public:
    ValuesSolver(double const* x, std::size_t n, ValueSummary const& summary, ThreadTeam& team)
        : x_(x), n_(n), summary_(summary), team_(team)
    {
    }

    LambdaGammaStatus solve(double target, double& lambda, double& gamma);

private:
    double const* x_;
    std::size_t n_;
    ValueSummary const& summary_;
    ThreadTeam& team_;
    std::optional<ExpWeights> weights_;

    ExpWeights& weights()
    {
        if (!weights_) {
            bool const finite = summary_.allFinite();
            weights_.emplace(x_, n_, finite ? summary_.lo : NAN, finite ? summary_.hi : NAN, team_);
        }
        return *weights_;
    }

    // The search of lambda on its fixed bracket, over the buffered objective.
    double searchedLambda(double target)
    {
        ExpWeights& w = weights();
        return brentMinimise([&](double lambda) { return w.meanGap(lambda, target); }, lowerLambda,
                             startLambda, upperLambda, lambdaTolerance, lambdaIterations);
    }

    double mendedLambda(Centring const& centring);
};

LambdaGammaStatus ValuesSolver::solve(double target, double& lambda, double& gamma)
{
    team_.checkInterrupt();
    if (n_ == 0)
        return setVanished(lambda, gamma);
    double const hi = summary_.hi;
    double const lo = summary_.lo;
    if (target == hi || target == lo) {
        lambda = degenerateLambda;
        gamma = extremeGamma;
        return LambdaGammaStatus::targetAtEnd;
    }
    // Values holding a NaN have no range and a NaN target no gap: every
    // weighted mean, or every gap, is NaN, and the search reports its start.
    if (summary_.hasNan || std::isnan(target)) {
        lambda = searchedLambda(target);
        double const total = weights().weightSum(lambda);
        if (total < vanishedWeightSum)
            setVanished(lambda, gamma);
        else
            gamma = 1.0 / total;
        return LambdaGammaStatus::notANumber;
    }
    // No weighting has a mean outside the values' range, and values holding
    // an infinity have no weighting with a finite mean.
    if (target > hi || target < lo || summary_.hasInfinity)
        return setVanished(lambda, gamma);

    Centring const centring(lo, hi, target);
    lambda = searchedLambda(target);
    WeightSums sums = weights().weightSums(lambda, centring); // the pass gamma needs, checked on the way
    if (searchAnswerStands(sums, centring)) {
        gamma = 1.0 / sums.total;
        return LambdaGammaStatus::found;
    }
    // The search settled where its weights are wrong: flat stretches, its
    // bracket, its tolerance or its iteration limit. Solve for the mean.
    // Its gamma owes nothing to the search's bits, so its sum may be exact.
    lambda = mendedLambda(centring);
    sums = weights().weightSums(lambda, centring);
    if (!mendedAnswerStands(sums, centring))
        return setVanished(lambda, gamma); // these weights do not exist in double
    gamma = 1.0 / sums.accurateTotal;
    return LambdaGammaStatus::found;
}

double ValuesSolver::mendedLambda(Centring const& centring)
{
    DualProblem problem;
    problem.features = x_;
    problem.rows = n_;
    problem.cols = 1;
    problem.centrings.push_back(centring);
    DualEvaluator evaluator(problem, team_);
    NewtonResult const root = meanRoot(problem, evaluator);
    if (!(std::isnan(root.root) && root.evaluations == 0))
        return centring.lambdaOf(root.root);
    // Values beside the target, in units of a range near the largest
    // double, lie below the least one: solve in the values' own units,
    // where the far values' weights vanish as they do in the answer.
    problem.centrings[0] = Centring::unscaled(summary_.lo, summary_.hi, centring.target());
    DualEvaluator unscaled(problem, team_);
    return problem.centrings[0].lambdaOf(meanRoot(problem, unscaled).root);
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

LambdaGammaStatus getLambdaGamma(double const* values, std::size_t count, double target, double& lambda,
                                 double& gamma, InterruptCheck interrupted)
{
    ThreadTeam team(teamSize(1, count), interrupted);
    ValueSummary const summary = summarise(values, count);
    return ValuesSolver(values, count, summary, team).solve(target, lambda, gamma);
}

LambdaGammaStatus getLambdaGamma(RealMatrix const& values, double target, double& lambda, double& gamma)
{
    return getLambdaGamma(values.data(), values.elementCount(), target, lambda, gamma);
}

void getLambdaGammaMany(double const* values, std::size_t count, double const* targets,
                        std::size_t targetCount, double* lambdas, double* gammas, InterruptCheck interrupted)
{
    getLambdaGammaMany(values, count, targets, targetCount, lambdas, gammas, interrupted, 0);
}

void getLambdaGammaMany(double const* values, std::size_t count, double const* targets,
                        std::size_t targetCount, double* lambdas, double* gammas, InterruptCheck interrupted,
                        std::size_t threads)
{
    ThreadTeam team(teamSize(targetCount, count, threads), interrupted);
    ValueSummary const summary = summarise(values, count);
    if (!team.sharesSolves(targetCount, count)) {
        // One target after another, each solve's passes over the team.
        ValuesSolver solver(values, count, summary, team);
        for (std::size_t k = 0; k < targetCount; ++k)
            solver.solve(targets[k], lambdas[k], gammas[k]);
        return;
    }
    // Many targets over few values: the targets share the team, a run of
    // them per chunk, enough chunks for the threads to balance and few
    // enough to cost nothing. Each run's team of one asks no interrupt: only
    // the calling thread may, between the runs it takes in.
    std::size_t const perChunk = std::clamp<std::size_t>(targetCount / (8 * team.threads()), 1, 64);
    std::size_t const chunks = (targetCount + perChunk - 1) / perChunk;
    team.forEach(chunks, [&](std::size_t chunk) {
        ThreadTeam alone;
        ValuesSolver solver(values, count, summary, alone);
        std::size_t const end = std::min(targetCount, (chunk + 1) * perChunk);
        for (std::size_t k = chunk * perChunk; k < end; ++k)
            solver.solve(targets[k], lambdas[k], gammas[k]);
    });
}

void getLambdaGammaMany(RealMatrix const& values, double const* targets, std::size_t count,
                        double* lambdas, double* gammas)
{
    getLambdaGammaMany(values.data(), values.elementCount(), targets, count, lambdas, gammas);
}

} // namespace qel
