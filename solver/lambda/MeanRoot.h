#pragma once

// The exponent whose weights meet a mean exactly: the root of the weighted
// mean m(mu) = target, found without the search's bracket or tolerance. It
// is the one-constraint use of newtonIterate over the dual's evaluator.

#include "DualEvaluator.h"
#include "NewtonIterate.h"

namespace qel {

// mu at which the weights q_i exp(mu * d(x_i)) of a one-feature problem
// (its rows in view, its prior's) have the weighted mean d = 0, by Newton's method on
// log(sum over d > 0 of w d) - log(sum over d < 0 of w |d|), which rises
// with mu and is nearly straight far from the root. At most
// maxRootEvaluations passes over the values; root NaN when none is found,
// with no evaluation when the centring's scale takes a value beside the
// target to 0 (Centring::unscaled then keeps it).
constexpr int maxRootEvaluations = 200;
// start, where not 0, is a point near the root to go on from (a solve's
// last iterate): taken where it lies within the bracket.
NewtonResult meanRoot(DualProblem const& problem, DualEvaluator& evaluator, double start = 0.0);

// The same root with every sum kept as its logarithm: for a target so near
// an end that the prior times a value's distance from it underflows (a
// target one subnormal from 0), where the sums behind meanRoot vanish. The
// rows are read on this thread, twice per evaluation; root NaN where one
// side carries no weight.
NewtonResult meanRootInLogs(DualProblem const& problem);

} // namespace qel
