// The weighting closest to the prior whose means lie in intervals. Its dual
// is log sum q_i exp(lambda . f_i) less sum_k lambda_k c_k, c_k the lower end
// where lambda_k > 0 and the upper one where lambda_k < 0: on each orthant
// of lambda the dual of targets at the ends. So the answer is an exact
// solve of targets at the ends that bind, the others free (lambda 0), and
// it is found by an active set over exact solves: a free mean outside its
// interval binds at the end it crossed (the farthest first, by share of its
// range); a bound end whose lambda pulls the mean inside is let go. It ends
// where every free mean lies in its interval and every bound lambda has
// its sign: the conditions of the optimum, met to the exact solves' own
// precision.

#include "MaxentWeights.h"

#include "CompensatedSum.h"
#include "Conflict.h"
#include "Covariance.h"
#include "MaxentSolve.h"
#include "Reason.h"
#include "Tolerances.h"
#include "ThreadCount.h"
#include "ThreadTeam.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <set>
#include <stdexcept>

namespace qel {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// A free mean beyond its interval by more than this share of its range
// binds; less is the rounding of the exact solves' weights.
constexpr double crossing = 1e-12;
// A bound end's lambda of the wrong sign, times its column's range, beyond
// this lets it go; smaller is 0 but for rounding.
constexpr double wrongPull = 1e-10;

enum End : signed char { freeEnd = 0, lowerEnd = -1, upperEnd = 1, bothEnds = 2 };

struct Column {
    double lo, hi, range;
};

// Each column's values' range over the rows with prior weight (1 where it is
// constant), by which its misses are measured.
std::vector<double> rangesOf(ColumnSummary const& summary, std::size_t priorColumn)
{
    std::vector<double> ranges(summary.cols, 1.0);
    for (std::size_t k = 0; k < summary.cols; ++k) {
        ValueRange const r = summary.rangesOf(priorColumn)[k];
        if (r.hi > r.lo)
            ranges[k] = r.hi - r.lo;
    }
    return ranges;
}

// How far each column's mean lies beyond each end of its interval: below,
// sum_i w_i (lo - f_i), and above, sum_i w_i (f_i - hi) (-inf for an open
// end). Taken about the ends, not from the mean, so that a column of one
// large value is not missed by its value times the rounding of sum w.
struct Beyond {
    double below, above;
};

std::vector<Beyond> beyondOf(MaxentProblemView const& problem, std::vector<Column> const& columns,
                             double const* weights)
{
    std::vector<Beyond> beyond(problem.cols);
    double const open = -std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < problem.cols; ++k) {
        double const* const f = problem.features + k * problem.rows;
        CompensatedSum below, above;
        for (std::size_t i = 0; i < problem.rows; ++i)
            if (weights[i] != 0.0) {
                below.add(weights[i] * (columns[k].lo - f[i]));
                above.add(weights[i] * (f[i] - columns[k].hi));
            }
        beyond[k] = {std::isfinite(columns[k].lo) ? below.value() : open,
                     std::isfinite(columns[k].hi) ? above.value() : open};
    }
    return beyond;
}

// How far the mean lies outside its interval, as a share of the range.
double outside(Column const& c, Beyond const& b) { return std::fmax(0.0, std::fmax(b.below, b.above)) / c.range; }

MaxentResult noWeighting(MaxentProblemView const& problem, double const* lower, double const* upper,
                         double* weights, MaxentOptions const& options)
{
    MaxentResult result;
    result.status = MaxentStatus::infeasible;
    std::fill(weights, weights + problem.rows, nan);
    result.lambda.assign(problem.cols, nan);
    result.logNormaliser = nan;
    result.residual = nan;
    result.effectiveSampleSize = nan;
    result.relativeEntropy = nan;
    maxent::Conflict const conflict = maxent::conflictOf(problem, lower, upper);
    result.conflict = conflict.columns;
    result.singleFixes = conflict.singleFixes;
    maxent::MessageDetails details;
    details.weighted = false;
    details.intervals = true;
    details.conflictSought = conflict.sought;
    details.outOfWork = conflict.outOfWork;
    details.tooManyColumns = problem.cols > maxent::conflictColumnLimit;
    details.conflict = conflict.columns;
    details.singleFixes = conflict.singleFixes;
    details.names = &options.names;
    result.message = maxent::messageOf(maxent::Reason::outsideIntervals, details);
    return result;
}

MaxentResult solveWithin(MaxentProblemView const& problem, double const* lower, double const* upper,
                         double* weights, MaxentOptions const& options, ThreadTeam& team,
                         ColumnSummary const& summary, std::size_t priorColumn)
{
    std::size_t const K = problem.cols;
    std::vector<double> const ranges = rangesOf(summary, priorColumn);
    std::vector<Column> columns(K);
    std::vector<End> ends(K, freeEnd);
    std::vector<std::size_t> order; // bound ends, in the order they were bound
    for (std::size_t k = 0; k < K; ++k) {
        columns[k] = {lower[k], upper[k], ranges[k]};
        if (lower[k] == upper[k])
            ends[k] = bothEnds;
    }
    maxent::Scope scope;
    scope.nameConflict = false;
    std::vector<bool> constrained(K);
    std::vector<double> targets(K, 0.0);
    std::set<std::vector<End>> tried;
    int iterations = 0;
    bool feasibilityKnown = false;
    std::size_t const rounds = 4 * K + 20;
    // The exact solve of the targets at the ends e binds, the others free.
    auto const solveEnds = [&](std::vector<End> const& e) {
        for (std::size_t k = 0; k < K; ++k) {
            constrained[k] = e[k] != freeEnd;
            targets[k] = e[k] == upperEnd ? upper[k] : lower[k];
        }
        scope.constrained = &constrained;
        MaxentResult sub =
            maxent::solveTargets(problem, targets.data(), weights, options, team, scope, summary, priorColumn);
        iterations += sub.iterations;
        return sub;
    };
    for (std::size_t round = 0; round < rounds; ++round) {
        if (!tried.insert(ends).second)
            break; // a working set met again: the active set cycles
        MaxentResult sub = solveEnds(ends);
        if (sub.status == MaxentStatus::infeasible) {
            // The ends bound cannot be met together: the intervals cannot,
            // or an end bound earlier must go.
            if (!feasibilityKnown) {
                std::vector<std::size_t> all(K);
                for (std::size_t k = 0; k < K; ++k)
                    all[k] = k;
                if (!maxent::attainable(problem, lower, upper, all))
                    return noWeighting(problem, lower, upper, weights, options);
                feasibilityKnown = true;
            }
            if (order.size() < 2)
                break;
            // The end bound last depends on the others (more ends bind than
            // the rows have freedom for): the earlier end to go is one whose
            // mean, let go, stays inside its interval. Letting go the oldest
            // instead can bind the same ends again, round after round.
            std::size_t going = 0;
            for (std::size_t j = 0; j + 1 < order.size(); ++j) {
                std::vector<End> without = ends;
                without[order[j]] = freeEnd;
                if (tried.count(without) != 0)
                    continue;
                MaxentResult const trial = solveEnds(without);
                if (trial.status != MaxentStatus::converged && trial.status != MaxentStatus::boundary)
                    continue;
                std::size_t const k = order[j];
                if (outside(columns[k], beyondOf(problem, columns, weights)[k]) <= crossing) {
                    going = j;
                    break;
                }
            }
            ends[order[going]] = freeEnd;
            order.erase(order.begin() + static_cast<std::ptrdiff_t>(going));
            continue;
        }
        if (sub.status == MaxentStatus::iterationLimit) {
            sub.iterations = iterations;
            return sub;
        }
        std::vector<Beyond> const beyond = beyondOf(problem, columns, weights);
        // The free mean farthest outside binds.
        std::size_t worst = K;
        double farthest = crossing;
        for (std::size_t k = 0; k < K; ++k)
            if (ends[k] == freeEnd && outside(columns[k], beyond[k]) > farthest) {
                farthest = outside(columns[k], beyond[k]);
                worst = k;
            }
        if (worst < K) {
            ends[worst] = beyond[worst].below > 0.0 ? lowerEnd : upperEnd;
            order.push_back(worst);
            continue;
        }
        // Else the bound end that pulls its mean inside the most goes.
        double strongest = wrongPull;
        for (std::size_t k = 0; k < K; ++k) {
            double const pull = (ends[k] == lowerEnd ? -1.0 : ends[k] == upperEnd ? 1.0 : 0.0) * sub.lambda[k] * ranges[k];
            if (pull > strongest) {
                strongest = pull;
                worst = k;
            }
        }
        if (worst < K) {
            ends[worst] = freeEnd;
            order.erase(std::find(order.begin(), order.end(), worst));
            continue;
        }
        // The optimum: report it as the intervals see it.
        sub.iterations = iterations;
        sub.binding.assign(K, 0);
        std::size_t atEnds = 0;
        sub.residual = 0.0;
        for (std::size_t k = 0; k < K; ++k) {
            End const e = ends[k];
            sub.binding[k] = e == freeEnd ? 0 : e == lowerEnd ? -1 : e == upperEnd ? 1 : (sub.lambda[k] < 0.0 ? 1 : -1);
            atEnds += e == freeEnd ? 0 : 1;
            double const miss = e == freeEnd    ? outside(columns[k], beyond[k])
                              : e == upperEnd ? std::fabs(beyond[k].above) / ranges[k]
                                              : std::fabs(beyond[k].below) / ranges[k];
            sub.residual = std::fmax(sub.residual, miss);
        }
        std::size_t carrying = 0;
        for (std::size_t i = 0; i < problem.rows; ++i)
            carrying += problem.prior == nullptr || problem.prior[i] > 0.0 ? 1 : 0;
        maxent::MessageDetails details = maxent::detailsOf(sub, carrying);
        details.intervals = true;
        details.atEnds = atEnds;
        maxent::Reason const reason = sub.status == MaxentStatus::boundary ? maxent::Reason::onFace
                                    : sub.residual <= maxent::metOnWeights ? maxent::Reason::converged
                                                                                : maxent::Reason::missedOnWeights;
        sub.status = maxent::statusOf(reason);
        sub.message = maxent::messageOf(reason, details);
        return sub;
    }
    MaxentResult undecided;
    undecided.iterations = iterations;
    undecided.lambda.assign(K, nan);
    undecided.logNormaliser = nan;
    undecided.residual = nan;
    undecided.effectiveSampleSize = nan;
    undecided.relativeEntropy = nan;
    std::fill(weights, weights + problem.rows, nan);
    maxent::MessageDetails details;
    details.weighted = false;
    undecided.message = maxent::messageOf(maxent::Reason::bindingUnsettled, details);
    return undecided;
}

} // namespace

void maxentWeightsWithin(MaxentProblemView const& problem, double const* lower, double const* upper,
                         std::size_t sets, double* weights, MaxentResult* results, MaxentOptions const& options)
{
    ThreadTeam team(teamSize(1, problem.rows, options.threads), options.interrupted);
    maxentWeightsWithin(problem, lower, upper, sets, weights, results, options, team);
}

void maxentWeightsWithin(MaxentProblemView const& problem, double const* lower, double const* upper,
                         std::size_t sets, double* weights, MaxentResult* results, MaxentOptions const& options,
                         ThreadTeam& team, ColumnSummary const* summary)
{
    std::size_t const K = problem.cols;
    std::size_t const n = problem.rows;
    std::size_t const priors = problem.prior == nullptr ? 1 : problem.priorColumns;
    std::size_t const solves = maxentSolveCount(sets, priors);
    if (solves == 0)
        throw std::invalid_argument("maxentWeightsWithin: interval sets and prior columns do not pair");
    ColumnSummary own;
    ColumnSummary const& read = maxent::summaryFor(problem, summary, own, team);
    std::vector<double> lo(K), hi(K);
    for (std::size_t s = 0; s < solves; ++s) {
        team.checkInterrupt();
        std::size_t const set = sets == 1 ? 0 : s;
        for (std::size_t k = 0; k < K; ++k) {
            lo[k] = lower[k * sets + set];
            hi[k] = upper[k * sets + set];
        }
        MaxentProblemView one = problem;
        if (problem.prior != nullptr && priors > 1)
            one.prior = problem.prior + s * n;
        one.priorColumns = 1;
        results[s] = solveWithin(one, lo.data(), hi.data(), weights + s * n, options, team, read, priors > 1 ? s : 0);
        if (options.covariance)
            results[s].covariance = maxent::weightedCovariance(one, weights + s * n, results[s].dropped, team);
    }
}

} // namespace qel
