#pragma once

// The tolerances of a maxentWeights solve, each once: what Newton aims for,
// what counts as met, on a plane or separated, and when a column depends on
// others. All are shares of the centred coordinates' unit range.

namespace qel::maxent {

// Newton's goal: each constrained mean within this share of its feature's
// range of the target, about the last bits of the sums.
inline constexpr double residualGoal = 1e-15;
// An answer below this share stands as met when no step improves it.
inline constexpr double metResidual = 1e-12;
// Full steps tried after the line search stalls, each kept only when it
// lowers the residual.
inline constexpr int polishSteps = 3;
// A direction u separates the target from the rows when u . d_i is below
// -separation ||u||_1 on all of them: beyond what rounding of d and of the
// products can reach.
inline constexpr double separation = 1e-12;
// Rows within this share of ||u||_1 of a face's plane lie on it; within
// nearPlane they may, where the plane found is tilted.
inline constexpr double onPlane = 1e-10;
inline constexpr double nearPlane = 1e-6;
// Where a target lies outside by less than this (in d, along a direction of
// bounds 1), only a face's certificate can show it.
inline constexpr double separatingMargin = 1e-9;
// A column is a candidate combination of the columns before it when less
// than this share of its variance is its own: far above what rounding of the
// covariance leaves of a combination's share (eps times the square of its
// coefficients, which reach 1e4 for nearly parallel columns over few rows);
// it is dropped only when the combination is then constant over the rows to
// within onPlane, else it is a constraint of its own.
inline constexpr double dependentShare = 1e-6;
// Newton's weights prove the target inside when the least eigenvalue of
// their covariance exceeds, with this margin, what the gradient can hide;
// and exceeds this share of its largest diagonal entry, far above what
// rounding of the sums can make of it.
inline constexpr double insideMargin = 2.0;
inline constexpr double insideShare = 1e-9;
// The simplex's direction meets its bound of 1 at a face (a longer one would
// push the rows off it further below); one well short of it is rounding
// about u = 0, the target inside.
inline constexpr double exposedSize = 0.5;

// Rows on a face's plane are spread along its normal by less than this
// share of their spread along the features.
inline constexpr double faceFlatness = 1e-3;

// One feature's Newton that stops above this share of the range (beyond
// what rounding of the sums leaves, as where the target is a hair inside
// an end and a residual of 1e-12 is all of the gap) hands over to the root
// finder of the means' log-ratio.
inline constexpr double rootResidual = 1e-14;

// Met, as the returned weights measure it: each constrained mean within
// this share of its feature's range of the target (a dropped constraint's
// too, which rounding of the others' weights leaves further off).
inline constexpr double metOnWeights = 1e-10;

// The longest step Newton tries, in any one coordinate of mu: it moves an
// exponent (every |d_ik| <= 1) by four times the weights' cut-off, beyond
// which no weight that a step changes stays. Newton's own step is longer
// only where the Hessian has all but vanished, out on a flat tail of the
// dual, and would take more halvings than the line search has.
inline constexpr double longestStep = 2048.0;

// A penalised fit's optimum condition, t_k - p'f_k = theta sigma_k^2
// lambda_k, holds when each side differs by at most this share of the
// column's range on the returned weights: a few hundred times the rounding
// of the sums, far below any fit's own precision.
inline constexpr double penalisedCondition = 1e-12;

} // namespace qel::maxent
