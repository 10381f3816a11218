// The penalised fit: damped Newton on the exact dual plus a quadratic in
// lambda (PenalisedObjective), on the same evaluator, centrings and
// iteration as the exact solves. Each column is centred on its target
// brought into its values' range, so that a target inside keeps the exact
// solve's coordinates and one beyond them is still seen from within. No
// level, face or certificate is needed: the penalised dual is strictly
// convex and coercive, so its minimum is an interior weighting. A constant
// column leaves the weights as they are and has its lambda in closed form,
// (t_k - v_k) / (theta sigma_k^2).

#include "MaxentWeights.h"

#include "Centring.h"
#include "DampedNewton.h"
#include "ColumnSummary.h"
#include "DualEvaluator.h"
#include "MaxentSolve.h"
#include "PenalisedObjective.h"
#include "Reason.h"
#include "RelativeEntropy.h"
#include "RowPasses.h"
#include "ThreadCount.h"
#include "ThreadTeam.h"
#include "Tolerances.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <stdexcept>

namespace qel {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

bool positiveFinite(double v) { return v > 0.0 && v < std::numeric_limits<double>::infinity(); }

// What every theta of one call shares: the columns, their coordinates and
// the evaluator over the caller's rows.
struct Fit {
    MaxentProblemView problem;   // the caller's, under the prior's first column
    double const* targets;
    double const* sigma;
    double const* q = nullptr;   // the prior scaled by a power of two (null: uniform)
    int priorExponent = 0;
    std::vector<std::size_t> active;   // columns that vary over the rows with weight
    std::vector<std::size_t> constant; // the others, each at its one value
    std::vector<double> values;        // of the constant ones
    std::vector<double> scale;         // per active column: lambda = scale * mu
    std::vector<double> dt;            // per active column: the target through its centring
    std::vector<double> c;             // per active column: the penalty's coefficient of mu^2 / 2
    DualProblem top;
    std::unique_ptr<DualEvaluator> evaluator;
    maxent::PriorMass mass;
    DualEvaluation ended; // the sums where the last theta ended, with their moments; total 0 before
};

MaxentResult withoutWeights(Fit const& fit, double theta, double* weights, maxent::Reason reason)
{
    MaxentResult result;
    result.status = maxent::statusOf(reason);
    std::fill(weights, weights + fit.problem.rows, nan);
    result.lambda.assign(fit.problem.cols, nan);
    result.logNormaliser = nan;
    result.residual = nan;
    result.effectiveSampleSize = nan;
    result.relativeEntropy = nan;
    result.theta = theta;
    maxent::MessageDetails details;
    details.weighted = false;
    details.penalised = true;
    details.theta = theta;
    result.message = maxent::messageOf(reason, details);
    return result;
}

// The weighted covariance in the features' units, cols x cols, from the
// moments of the evaluation whose weights are returned (that of the exact
// dual's Hessian): no pass of its own per theta. 0 in a constant column's
// rows and columns.
std::vector<double> covarianceOf(Fit const& fit, DualEvaluation const& at)
{
    std::size_t const K = fit.problem.cols;
    std::vector<double> covariance(K * K, 0.0);
    for (std::size_t a = 0; a < fit.active.size(); ++a)
        for (std::size_t b = 0; b < fit.active.size(); ++b)
            covariance[fit.active[b] * K + fit.active[a]] = at.covariance(a, b) / fit.scale[a] / fit.scale[b];
    return covariance;
}

// The fit at one theta from mu, which it leaves at the answer.
MaxentResult solveAt(Fit& fit, double theta, std::vector<double>& mu, double* weights,
                     MaxentOptions const& options, ThreadTeam& team)
{
    std::size_t const n = fit.problem.rows;
    std::size_t const A = fit.active.size();
    for (std::size_t a = 0; a < A; ++a) {
        double const s = fit.sigma[fit.active[a]] * fit.scale[a];
        fit.c[a] = theta * (s * s);
    }
    MaxentResult result;
    result.theta = theta;
    DualEvaluation at;
    bool limited = false; // whether the steps ran out
    if (A > 0) {
        maxent::PenalisedObjective objective(fit.top, *fit.evaluator, fit.dt, fit.c);
        DampedNewtonSettings settings;
        settings.maxIterations = options.maxIterations;
        settings.goal = maxent::residualGoal;
        // No cap on a step: the penalty's curvature bounds Newton's, and out
        // on the exact dual's flat tail its step is the one to the minimum.
        DampedNewton<maxent::PenalisedObjective, maxent::DualPoint> newton(objective, settings);
        maxent::DualPoint start;
        if (fit.ended.total > 0.0 && std::isfinite(fit.ended.total)) {
            start.sums = fit.ended;
            objective.reuse(mu, start);
        } else {
            objective(mu, start, true);
        }
        newton.set(mu, std::move(start));
        NewtonTest test = NewtonTest::keepGoing;
        bool stalledHere = false;
        for (;;) {
            test = newton.test();
            if (test != NewtonTest::keepGoing)
                break;
            if (stalled(newton.iterate())) {
                stalledHere = true;
                break;
            }
        }
        // Flat to within its rounding, the line search cannot see a step's
        // gain that the gradient still shows: a few full steps while they do.
        if (stalledHere && newton.point().residual > maxent::residualGoal)
            for (int polish = 0; polish < maxent::polishSteps && newton.polish(); ++polish) {
            }
        mu = newton.x();
        at = newton.point().sums;
        fit.ended = at;
        result.iterations = newton.iterations();
        fit.evaluator->weights(mu.data(), at, weights);
        limited = test == NewtonTest::iterationLimit;
    } else {
        // No column varies: the prior is every theta's answer.
        inPieces(n, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                double const qi = fit.q == nullptr ? 1.0 : fit.q[i];
                weights[i] = qi > 0.0 ? qi / fit.mass.total : 0.0;
            }
        });
    }

    // Measured on the weights returned, as the caller would.
    WeightMeasures const measured = measureWeights(fit.top, weights, team);
    std::size_t const K = fit.problem.cols;
    result.lambda.assign(K, 0.0);
    double offset = 0.0; // lambda . (the centres), which turns the centred normaliser into the caller's
    bool met = true;
    result.residual = 0.0;
    result.chi2 = 0.0;
    for (std::size_t a = 0; a < A; ++a) {
        std::size_t const k = fit.active[a];
        Centring const& centring = fit.top.centrings[a];
        double const lambda = centring.lambdaOf(mu[a]);
        result.lambda[k] = lambda;
        if (lambda != 0.0)
            offset += lambda * centring.target();
        double const gap = fit.dt[a] - measured.means[a]; // t - p'f in the centred units
        met = met && std::fabs(gap - fit.c[a] * mu[a]) <= maxent::penalisedCondition * centring.span();
        result.residual = std::fmax(result.residual, std::fabs(gap) / centring.span());
        double const z = gap / fit.scale[a] / fit.sigma[k];
        result.chi2 += z * z;
    }
    for (std::size_t j = 0; j < fit.constant.size(); ++j) {
        std::size_t const k = fit.constant[j];
        double const gap = fit.targets[k] - fit.values[j];
        double const penalty = theta * (fit.sigma[k] * fit.sigma[k]);
        double const lambda = gap / penalty;
        result.lambda[k] = lambda;
        if (lambda != 0.0)
            offset += lambda * fit.values[j];
        met = met && std::fabs(gap - penalty * lambda) <= maxent::penalisedCondition;
        result.residual = std::fmax(result.residual, std::fabs(gap));
        double const z = gap / fit.sigma[k];
        result.chi2 += z * z;
    }
    double const logZ = A > 0 ? at.logNormaliser() : std::log(fit.mass.total);
    result.logNormaliser = logZ + offset;
    if (fit.priorExponent != 0) // log of the scale the prior was solved at
        result.logNormaliser += fit.priorExponent * std::log(2.0);
    result.effectiveSampleSize = 1.0 / measured.squares;
    result.zeroWeights = measured.zeros;
    result.relativeEntropy = maxent::relativeEntropy(mu, measured.means, logZ, fit.mass);
    maxent::Reason const reason = met ? maxent::Reason::penalisedOptimum
                                : limited ? maxent::Reason::iterationLimit
                                          : maxent::Reason::noImprovingStep;
    result.status = maxent::statusOf(reason);
    maxent::MessageDetails details = maxent::detailsOf(result, fit.mass.carrying);
    details.penalised = true;
    details.theta = theta;
    details.chi2 = result.chi2;
    result.message = maxent::messageOf(reason, details);
    if (options.covariance)
        result.covariance = covarianceOf(fit, at);
    return result;
}

} // namespace

void maxentWeightsPenalised(MaxentProblemView const& problem, double const* targets, double const* sigma,
                            double const* thetas, std::size_t count, double* weights, MaxentResult* results,
                            MaxentOptions const& options)
{
    ThreadTeam team(teamSize(1, problem.rows, options.threads), options.interrupted);
    maxentWeightsPenalised(problem, targets, sigma, thetas, count, weights, results, options, team);
}

void maxentWeightsPenalised(MaxentProblemView const& problem, double const* targets, double const* sigma,
                            double const* thetas, std::size_t count, double* weights, MaxentResult* results,
                            MaxentOptions const& options, ThreadTeam& team, ColumnSummary const* summary)
{
    std::size_t const n = problem.rows;
    std::size_t const K = problem.cols;
    if (count == 0)
        throw std::invalid_argument("maxentWeightsPenalised: no theta");
    if (!std::all_of(sigma, sigma + K, positiveFinite) || !std::all_of(thetas, thetas + count, positiveFinite))
        throw std::invalid_argument("maxentWeightsPenalised: sigma and theta must be positive and finite");
    Fit fit;
    fit.problem = problem;
    fit.problem.priorColumns = 1;
    fit.targets = targets;
    fit.sigma = sigma;
    ColumnSummary own;
    ColumnSummary const& read = maxent::summaryFor(fit.problem, summary, own, team);
    // The prior's largest weight brought to [1, 2), as the exact solves take it.
    ScaledPrior const scaled = problem.prior ? scaledPrior(problem.prior, n, read.largestOf(0), team) : ScaledPrior();
    if (scaled.lost > 0) {
        for (std::size_t j = 0; j < count; ++j)
            results[j] = withoutWeights(fit, thetas[j], weights + j * n, maxent::Reason::priorBeyondRange);
        return;
    }
    fit.q = scaled.weightsOf(problem.prior);
    fit.priorExponent = scaled.exponent;

    std::vector<Centring> centrings;
    for (std::size_t k = 0; k < K; ++k) {
        ValueRange const range = read.rangesOf(0)[k]; // the scaled prior's rows with weight: the prior's
        if (range.lo == range.hi) {
            fit.constant.push_back(k);
            fit.values.push_back(range.lo);
            continue;
        }
        fit.active.push_back(k);
        centrings.emplace_back(range.lo, range.hi, std::fmin(std::fmax(targets[k], range.lo), range.hi));
        fit.dt.push_back(centrings.back()(targets[k]));
        fit.scale.push_back(centrings.back().lambdaOf(1.0));
    }
    std::size_t const A = fit.active.size();
    fit.c.assign(A, 0.0);
    fit.top.features = problem.features;
    fit.top.rows = n;
    fit.top.cols = A;
    fit.top.prior = fit.q;
    fit.top.centrings = centrings;
    fit.top.columns = fit.active;
    if (A > 0)
        fit.evaluator = std::make_unique<DualEvaluator>(fit.top, team, DualEvaluator::OneFeature::knownShift);
    fit.mass = maxent::priorMass(fit.q, n, team);

    // From the largest theta, whose answer is nearest the prior (mu 0), down:
    // each starts from the answer of the one before, a short way off.
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [thetas](std::size_t a, std::size_t b) { return thetas[a] > thetas[b]; });
    std::vector<double> mu(A, 0.0);
    for (std::size_t j : order) {
        team.checkInterrupt();
        std::vector<double> from = mu;
        results[j] = solveAt(fit, thetas[j], from, weights + j * n, options, team);
        if (std::all_of(from.begin(), from.end(), [](double v) { return std::isfinite(v); }))
            mu = std::move(from);
        else
            fit.ended = DualEvaluation(); // the next starts from the last finite mu, evaluated afresh
    }
}

} // namespace qel
