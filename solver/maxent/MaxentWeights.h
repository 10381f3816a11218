#pragma once

// The minimum cross-entropy weighting under linear constraints: weights
// p_i = q_i exp(lambda . f_i) / Z on rows f_i of K features, with prior
// weights q, whose weighted means meet targets t: sum p_i f_ik = t_k.
//
// Solved by damped Newton on the dual in centred coordinates; constraints
// that depend on others are dropped and reported; a target on the boundary
// of what the rows can reach gives the limit weighting, 0 off the face of
// the rows' hull it lies on; a target outside that hull gives no weighting,
// decided by a direction that separates it from every row.

#include "Api.h"
#include "Interrupt.h"

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

QEL_PUBLIC_BEGIN

namespace qel {

// The caller's arrays, read where they are: features rows x cols in
// column-major order (MATLAB's), prior null (uniform) or rows x
// priorColumns weights, one replicate weighting per column. Every feature
// and target finite; each prior column nonnegative, finite, not all 0 (the
// calls below throw std::invalid_argument where a feature or a prior weight
// is not).
struct MaxentProblemView {
    double const* features = nullptr;
    std::size_t rows = 0;
    std::size_t cols = 0;
    double const* prior = nullptr;
    std::size_t priorColumns = 1;
};

// The solves of sets target sets against priorColumns priors: both 1, or
// either 1 and the other the count, or both equal (set s with column s).
// 0 when they do not pair.
std::size_t maxentSolveCount(std::size_t sets, std::size_t priorColumns);

// Octave's exit flags.
enum class MaxentStatus : int {
    converged = 1,      // the targets met, every weight positive where the prior is
    boundary = 2,       // met on a face of the rows' hull: the limit weighting, 0 off the face
    iterationLimit = 0, // undecided: the iteration limit, or no step that improves
    infeasible = -1,    // no weighting meets the targets: every weight NaN
};

struct MaxentOptions {
    int maxIterations = 100; // Newton steps, over the faces tried as well
    InterruptCheck interrupted = nullptr; // asked between passes; a yes throws Interrupted
    std::size_t threads = 0; // the most threads of the call, all its solves together; 0: threadCount()
    std::vector<std::string> names; // empty, or one a column: the message names columns by them
    bool covariance = false; // whether results carry the weighted covariance (a pass of n K^2 / 2)
};

struct MaxentResult {
    MaxentStatus status = MaxentStatus::iterationLimit;
    std::vector<double> lambda;    // cols, in the features' units; 0 where dropped; NaN when infeasible
    double logNormaliser = 0.0;    // p_i = q_i exp(f_i . lambda - logNormaliser) on the rows with weight
    int iterations = 0;            // Newton steps
    double residual = 0.0;         // largest |sum p_i f_ik - t_k| / (range of feature k)
    double effectiveSampleSize = 0.0; // 1 / sum p_i^2
    std::size_t zeroWeights = 0;   // weights exactly 0 where the prior is positive (off a face, or below the least double)
    std::vector<std::size_t> dropped; // columns (from 0) left out as constant or combinations of others
    double relativeEntropy = 0.0;  // KL(p || q), q the prior normalised; NaN without weights
    // No weighting: columns (from 0) whose targets no weighting meets together
    // while it meets those of every proper subset, and the columns any one of
    // whose removal leaves targets that can be met; both in column order, and
    // empty with more than maxent::conflictColumnLimit columns.
    std::vector<std::size_t> conflict;
    std::vector<std::size_t> singleFixes;
    // Within intervals: for each column, -1 where the mean sits at the lower
    // end of its interval (lambda >= 0), +1 at the upper end (lambda <= 0),
    // 0 strictly inside (lambda 0); empty for targets, and without weights.
    std::vector<int> binding;
    // With options.covariance: cols x cols, column-major, the weighted
    // covariance of the features under the weights returned, in their
    // units; NaN in the rows and columns of dropped ones, all NaN without
    // weights.
    std::vector<double> covariance;
    // A penalised fit: sum_k ((sum_i p_i f_ik - t_k) / sigma_k)^2, and the
    // theta it was solved at; NaN for every other solve.
    double chi2 = std::numeric_limits<double>::quiet_NaN();
    double theta = std::numeric_limits<double>::quiet_NaN();
    std::string message;           // one line
};

// The weighting for one target set (cols values) into weights[0 .. rows),
// against the prior's first column.
MaxentResult maxentWeights(MaxentProblemView const& problem, double const* targets, double* weights,
                           MaxentOptions const& options = {});

// For each of the maxentSolveCount(sets, problem.priorColumns) solves, the
// target sets targets sets x cols in column-major order (set s's target k at
// targets[k * sets + s]) paired with the prior's columns: weights rows x
// solves, also column-major, and results[s]. Each has the bits of its own
// single call; the solves, or each solve's passes, share the threads.
// Throws std::invalid_argument when the counts do not pair.
void maxentWeightsMany(MaxentProblemView const& problem, double const* targets, std::size_t sets,
                       double* weights, MaxentResult* results, MaxentOptions const& options = {});

// Intervals in place of targets: the weighting closest to the prior whose
// means lie in [lower_k, upper_k] (an end may be infinite; lower <= upper,
// and lower = upper is a target). lower and upper are sets x cols in
// column-major order, paired with the prior's columns as target sets are.
// An interval end binds where the mean cannot lie inside: the weights are
// those of the targets at the ends that bind, their lambda of the sign
// that keeps the mean from going inside. Found by an active set over exact
// solves, each with the bits of its own; infeasible (-1) with the
// conflicting intervals named when no weighting has its means within them.
void maxentWeightsWithin(MaxentProblemView const& problem, double const* lower, double const* upper,
                         std::size_t sets, double* weights, MaxentResult* results, MaxentOptions const& options = {});

// The penalised fit in place of targets met exactly: for each theta, the
// weighting that minimises theta KL(p || q) + 1/2 sum_k ((p'f_k - t_k) /
// sigma_k)^2, one target set against the prior's first column, sigma cols
// positive finite values, thetas count positive finite ones. Its dual
// log Z(lambda) - lambda . t + theta/2 sum_k sigma_k^2 lambda_k^2 is strictly
// convex and coercive, so a weighting always exists (a constant column
// too): at its optimum t_k - p'f_k = theta sigma_k^2 lambda_k, which is
// converged (1) when it holds on the returned weights to 1e-12 of each
// column's range, else undecided (0). The thetas are solved from the
// largest (nearest the prior) down, each from the lambda of the one
// before, and returned in the caller's order: weights rows x count,
// results[j] for thetas[j]. The residual stays the means' distance from
// the targets, which the penalty leaves open. With options.covariance, the
// covariance is that of the last evaluation's sums, whose weights are
// those returned (0 in a constant column's rows and columns), not a pass
// of its own.
void maxentWeightsPenalised(MaxentProblemView const& problem, double const* targets, double const* sigma,
                            double const* thetas, std::size_t count, double* weights, MaxentResult* results,
                            MaxentOptions const& options = {});

} // namespace qel

QEL_PUBLIC_END

namespace qel {

class ThreadTeam;
struct ColumnSummary;

// maxentWeightsMany on the threads of a team the caller made, of
// teamSize(solves, problem.rows, options.threads) threads for the same
// speed, whose interrupt check stands for options.interrupted (neither
// option is read here): a caller with work of its own to share the threads
// for (a gateway's checks of the inputs) starts them once. summary, where
// not null, is summariseColumns of the problem's features and prior (all
// its columns), which the caller read for its checks: the solves then read
// no feature for their ranges. Without one the solves read it themselves.
// Either way inputs that break MaxentProblemView's terms throw
// std::invalid_argument.
void maxentWeightsMany(MaxentProblemView const& problem, double const* targets, std::size_t sets,
                       double* weights, MaxentResult* results, MaxentOptions const& options, ThreadTeam& team,
                       ColumnSummary const* summary = nullptr);

// maxentWeightsWithin on the caller's team, as maxentWeightsMany above.
void maxentWeightsWithin(MaxentProblemView const& problem, double const* lower, double const* upper,
                         std::size_t sets, double* weights, MaxentResult* results, MaxentOptions const& options,
                         ThreadTeam& team, ColumnSummary const* summary = nullptr);

// maxentWeightsPenalised on the caller's team, as maxentWeightsMany above
// (a summary of the prior's first column alone will do).
void maxentWeightsPenalised(MaxentProblemView const& problem, double const* targets, double const* sigma,
                            double const* thetas, std::size_t count, double* weights, MaxentResult* results,
                            MaxentOptions const& options, ThreadTeam& team, ColumnSummary const* summary = nullptr);

} // namespace qel
