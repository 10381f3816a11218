/*
 * Reduces each weighting problem to centred constraints, hands them to the Newton and face solver,
 * and turns the outcome back into the caller's units. A column summary comes first: it validates
 * the inputs once and supplies the ranges that every solve reads. Each solve then scales the
 * prior, settles constant columns and targets out of range by comparison alone, solves the rest,
 * and measures residual, sample size and entropy on the weights written. Batches run that same
 * path per set, with one summary shared read-only and each solve writing its own slice of weights
 * and its own result.
 */
#include "MaxentWeights.h"

#include "Centring.h"
#include "ColumnSummary.h"
#include "Conflict.h"
#include "Covariance.h"
#include "MaxentLevel.h"
#include "MaxentSolve.h"
#include "RelativeEntropy.h"
#include "RowPasses.h"
#include "Tolerances.h"
#include "ThreadCount.h"
#include "ThreadTeam.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace qel {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// A solve that returns no weighting: NaN wherever a weighting would stand;
// where that is because no weighting meets the targets, the constraints
// that conflict, named.
void endWithoutWeights(MaxentProblemView const& problem, double const* targets, double* weights,
                       MaxentResult& result, MaxentOptions const& options, maxent::Scope const& scope,
                       maxent::Reason reason, maxent::MessageDetails details = {})
{
    // The status has to be set first, since the search for a conflict below depends on it.
    // Iterations and dropped columns already recorded in the result are left as they stand.
    result.status = maxent::statusOf(reason);
    inPieces(problem.rows, [weights](std::size_t begin, std::size_t end) { std::fill(weights + begin, weights + end, nan); });
    result.lambda.assign(problem.cols, nan);
    result.logNormaliser = nan;
    result.residual = nan;
    result.effectiveSampleSize = nan;
    result.relativeEntropy = nan;
    details.weighted = false;
    // Naming the conflict is a computation of its own on the whole problem, so it runs only for a
    // proven infeasibility and only where the scope asks for it. An undecided solve has no
    // conflict to name.
    if (result.status == MaxentStatus::infeasible && scope.nameConflict) {
        maxent::Conflict const conflict = maxent::conflictOf(problem, targets);
        result.conflict = conflict.columns;
        result.singleFixes = conflict.singleFixes;
        details.conflictSought = conflict.sought;
        details.outOfWork = conflict.outOfWork;
        details.tooManyColumns = problem.cols > maxent::conflictColumnLimit;
        details.conflict = conflict.columns;
        details.singleFixes = conflict.singleFixes;
        details.names = &options.names;
    }
    result.message = maxent::messageOf(reason, details);
}

} // namespace

namespace maxent {

// Returns a reference either to the summary given or to own, so own must outlive every use of the
// result. A summary passed in is checked for soundness just as one read here is.
ColumnSummary const& summaryFor(MaxentProblemView const& problem, ColumnSummary const* given, ColumnSummary& own,
                                ThreadTeam& team)
{
    if (given == nullptr) {
        own = summariseColumns(problem.features, problem.rows, problem.cols, problem.prior, problem.priorColumns, team);
        given = &own;
    }
    if (!given->sound())
        throw std::invalid_argument("maxentWeights: the features must be finite, and each prior column finite, "
                                    "nonnegative and with a positive weight");
    return *given;
}

MaxentResult solveTargets(MaxentProblemView const& problem, double const* targets, double* weights,
                          MaxentOptions const& options, ThreadTeam& team, Scope const& scope,
                          ColumnSummary const& summary, std::size_t priorColumn)
{
    MaxentResult result;
    std::size_t const n = problem.rows;
    std::size_t const K = problem.cols;
    // The prior's largest weight brought to [1, 2) by a power of two before
    // any sum: any scale of prior is the same problem, and solved alike.
    ScaledPrior const scaled =
        problem.prior ? scaledPrior(problem.prior, n, summary.largestOf(priorColumn), team) : ScaledPrior();
    // A prior weight lost in the scaling would silently remove its row, and the column ranges read
    // from the unscaled prior would no longer describe the rows being solved. The solve therefore
    // stops before using them.
    if (scaled.lost > 0) {
        endWithoutWeights(problem, targets, weights, result, options, scope, maxent::Reason::priorBeyondRange);
        return result;
    }
    double const* const q = scaled.weightsOf(problem.prior);

    // Each feature's values over the rows with weight (the same rows under
    // the scaled prior, which lost none): a constant one is met or
    // contradicted by its target alone; the others are constraints.
    maxent::Geometry g;
    g.topRows = n;
    g.maxIterations = options.maxIterations;
    for (std::size_t k = 0; k < K; ++k) {
        // A free column skips the range test too, so its target may lie outside the feature's
        // values without ending the solve.
        if (scope.constrained != nullptr && !(*scope.constrained)[k])
            continue; // free: lambda 0
        ValueRange const range = summary.rangesOf(priorColumn)[k];
        double const lo = range.lo;
        double const hi = range.hi;
        double const t = targets[k];
        // Written as a negated test so that a NaN target, for which both comparisons are false, is
        // also turned away here.
        if (!(t >= lo && t <= hi)) {
            maxent::MessageDetails where;
            where.feature = k;
            where.lowest = lo;
            where.highest = hi;
            endWithoutWeights(problem, targets, weights, result, options, scope, maxent::Reason::targetOutsideValues, where);
            return result;
        }
        // The range test has already passed, so the target equals the constant. With every value
        // 3, a target of 3 is dropped here as met, while a target of 4 has already returned above.
        if (lo == hi) {
            result.dropped.push_back(k);
            continue;
        }
        // active and centrings grow together: position a in one belongs to position a in the
        // other, and mu and the measured means use the same index.
        g.active.push_back(k);
        g.centrings.emplace_back(lo, hi, t);
    }

    DualProblem top; // the caller's rows under every active column
    top.features = problem.features;
    top.rows = n;
    top.cols = g.active.size();
    top.prior = q;
    top.centrings = g.centrings;
    top.columns = g.active;
    // These are positions in active, not the caller's columns. With four columns of which column 1
    // is constant, active is {0, 2, 3} and columns is {0, 1, 2}.
    std::vector<std::size_t> columns(g.active.size());
    for (std::size_t a = 0; a < columns.size(); ++a)
        columns[a] = a;
    maxent::Outcome const outcome = maxent::solveRows(g, top, columns, team, weights);
    result.iterations = outcome.iterations;
    // Dependent columns come back as positions in active and are mapped to the caller's numbering:
    // with active {0, 2, 3}, position 1 is column 2.
    for (std::size_t a : outcome.dependent)
        result.dropped.push_back(g.active[a]);
    // Constant columns were added before dependent ones, so the list is in column order only after
    // this sort.
    std::sort(result.dropped.begin(), result.dropped.end());
    // Comparing sizes, rather than testing mu for emptiness, lets a problem with no active column
    // through: both sizes are 0, and the weighting is a valid one with every lambda 0.
    if (outcome.status() == MaxentStatus::infeasible || outcome.mu.size() != g.active.size()) {
        // No weighting, or undecided before any weighting was reached.
        endWithoutWeights(problem, targets, weights, result, options, scope, outcome.reason);
        return result;
    }

    // Free and dropped columns keep this 0; only active ones are overwritten.
    result.lambda.assign(K, 0.0);
    double offset = 0.0; // lambda . t, which turns the centred normaliser into the caller's
    for (std::size_t a = 0; a < g.active.size(); ++a) {
        double const lambda = g.centrings[a].lambdaOf(outcome.mu[a]);
        result.lambda[g.active[a]] = lambda;
        if (lambda != 0.0)
            offset += lambda * targets[g.active[a]];
    }
    // The solver's exponent is lambda . (f - t), the caller's lambda . f, so the two logarithms
    // differ by lambda . t. With one column, lambda 0.5 and target 3, that adds 1.5.
    result.logNormaliser = outcome.logNormaliser + offset;
    // For example, a largest prior weight of 12 is solved as 1.5 with exponent 3, and 3 log 2 is
    // added back.
    if (scaled.exponent != 0) // log of the scale the prior was solved at
        result.logNormaliser += scaled.exponent * std::log(2.0);
    // Measured on the weights returned, as the caller would.
    WeightMeasures const measured = measureWeights(top, weights, team);
    // The means are of features centred about their targets, so each mean is itself the miss, and
    // dividing by the span makes it a fraction of that feature's range.
    result.residual = 0.0;
    for (std::size_t a = 0; a < g.active.size(); ++a)
        result.residual = std::fmax(result.residual, std::fabs(measured.means[a]) / g.centrings[a].span());
    // Four equal weights of 0.25 have squares summing to 0.25, which gives 4.
    result.effectiveSampleSize = 1.0 / measured.squares;
    result.zeroWeights = measured.zeros;
    maxent::PriorMass const mass = maxent::priorMass(q, n, team);
    result.relativeEntropy = maxent::relativeEntropy(outcome.mu, measured.means, outcome.logNormaliser, mass);
    // The verdict the returned weights bear out: met is met on them.
    maxent::Reason const reason = outcome.status() == MaxentStatus::converged && !(result.residual <= maxent::metOnWeights)
                                ? maxent::Reason::missedOnWeights
                                : outcome.reason;
    // Status and message both come from the reason as revised, so they cannot disagree. The
    // details are read from the result, so its measures must be filled in before this point.
    result.status = maxent::statusOf(reason);
    maxent::MessageDetails details = maxent::detailsOf(result, mass.carrying);
    result.message = maxent::messageOf(reason, details);
    return result;
}

} // namespace maxent

namespace {

MaxentResult solveOne(MaxentProblemView const& problem, double const* targets, double* weights,
                      MaxentOptions const& options, ThreadTeam& team, ColumnSummary const& summary,
                      std::size_t priorColumn)
{
    MaxentResult result =
        maxent::solveTargets(problem, targets, weights, options, team, maxent::Scope(), summary, priorColumn);
    // Needs the weights and the dropped list that the solve has just written, so it can only
    // follow it.
    if (options.covariance)
        result.covariance = maxent::weightedCovariance(problem, weights, result.dropped, team);
    return result;
}

} // namespace

// So (1, 5) and (5, 1) give 5, (4, 4) gives 4, and (2, 3) gives 0.
std::size_t maxentSolveCount(std::size_t sets, std::size_t priorColumns)
{
    if (sets == 0 || priorColumns == 0)
        return 0;
    if (sets == 1 || priorColumns == 1 || sets == priorColumns)
        return std::max(sets, priorColumns);
    return 0;
}

MaxentResult maxentWeights(MaxentProblemView const& problem, double const* targets, double* weights,
                           MaxentOptions const& options)
{
    ThreadTeam team(teamSize(1, problem.rows, options.threads), options.interrupted);
    MaxentProblemView first = problem;
    // Limits the summary to the prior's first column, so the contents of later columns are neither
    // read nor able to make this call throw.
    first.priorColumns = 1;
    ColumnSummary own;
    return solveOne(first, targets, weights, options, team, maxent::summaryFor(first, nullptr, own, team), 0);
}

void maxentWeightsMany(MaxentProblemView const& problem, double const* targets, std::size_t sets,
                       double* weights, MaxentResult* results, MaxentOptions const& options)
{
    // Without a prior there is one uniform weighting, whatever priorColumns says.
    std::size_t const priors = problem.prior == nullptr ? 1 : problem.priorColumns;
    ThreadTeam team(teamSize(maxentSolveCount(sets, priors), problem.rows, options.threads), options.interrupted);
    maxentWeightsMany(problem, targets, sets, weights, results, options, team);
}

void maxentWeightsMany(MaxentProblemView const& problem, double const* targets, std::size_t sets,
                       double* weights, MaxentResult* results, MaxentOptions const& options, ThreadTeam& team,
                       ColumnSummary const* summary)
{
    std::size_t const K = problem.cols;
    std::size_t const n = problem.rows;
    std::size_t const priors = problem.prior == nullptr ? 1 : problem.priorColumns;
    std::size_t const solves = maxentSolveCount(sets, priors);
    // Pairing is checked before the summary, so a mismatch throws without a pass over the
    // features.
    if (solves == 0)
        throw std::invalid_argument("maxentWeightsMany: target sets and prior columns do not pair");
    ColumnSummary own;
    ColumnSummary const& read = maxent::summaryFor(problem, summary, own, team);
    // Solve s takes target set s, or set 0 when one set serves all priors. With 3 sets and 2
    // columns, set 1 reads targets[1] and targets[4]. The problem view and targets are local
    // copies, so solves running at once share only what they read.
    auto const solveSet = [&](std::size_t s, ThreadTeam& team) {
        std::size_t const set = sets == 1 ? 0 : s;
        std::vector<double> t(K);
        for (std::size_t k = 0; k < K; ++k)
            t[k] = targets[k * sets + set];
        MaxentProblemView one = problem;
        if (problem.prior != nullptr && priors > 1)
            one.prior = problem.prior + s * n;
        one.priorColumns = 1;
        // The prior pointer was moved to column s, but the summary still covers all the columns,
        // so it needs s as its index.
        results[s] = solveOne(one, t.data(), weights + s * n, options, team, read, priors > 1 ? s : 0);
    };
    if (!team.sharesSolves(solves, n)) {
        // One solve after another, each solve's passes over the team.
        for (std::size_t s = 0; s < solves; ++s) {
            team.checkInterrupt();
            solveSet(s, team);
        }
        return;
    }
    // Many solves over few rows: they share the team, each on one thread;
    // only the calling thread asks for an interrupt, between them.
    team.forEach(solves, [&](std::size_t s) {
        ThreadTeam alone;
        solveSet(s, alone);
    });
}

} // namespace qel
