#pragma once

// The maximum-entropy exponential weighting of a set of values under a mean
// constraint, and the bounded one-dimensional minimiser that finds it.

#include "Interrupt.h"
#include "RealMatrix.h"

#include <cstddef>

QEL_PUBLIC_BEGIN

namespace qel {

// Objective of brent: (trial point, data, extra) -> value to minimise.
using Objective = double (*)(double point, RealMatrix const& data, double extra);

// Minimises objective over the bracket [end1, end2] (either order), starting
// at start, with relative tolerance tol and at most maxIter trial points after
// the first evaluation. Returns the abscissa of the best point found; data and
// extra pass through to the objective unread.
double brent(Objective objective, RealMatrix const& data, double extra,
             double end1, double start, double end2, double tol, int maxIter);

// |sum of w_i * x_i - target| for the weights w_i = exp(lambda * x_i) / sum,
// or +infinity where the weight sum is below 1e-10 (no usable weighting).
double meanConstraintFxn(double lambda, RealMatrix const& values, double target);

// What getLambdaGamma found; each fixed answer is a status of its own.
enum class LambdaGammaStatus : int {
    found = 1,        // the weighting with the target mean
    targetAtEnd = 2,  // (-1.7e308, 1.0): the target is the largest or the smallest value
    noWeighting = -1, // (-1.7e308, 1.7e308): no values, a target outside [min, max], or weights that vanish
    notANumber = 0,   // a NaN among the values or as the target: every weighted mean is NaN
};

// lambda and gamma with p_i = gamma * exp(lambda * x_i) summing to 1 and having
// the weighted mean target, or one of the fixed answers above instead of an
// error. Under a NaN, lambda is the search's start, 0, and gamma NaN.
LambdaGammaStatus getLambdaGamma(RealMatrix const& values, double target, double& lambda, double& gamma);

// The same over values[0 .. count), read where the caller keeps them. The
// calling thread asks interrupted between passes; when it answers true the
// call throws Interrupted, its threads stopped, lambda and gamma unwritten.
LambdaGammaStatus getLambdaGamma(double const* values, std::size_t count, double target, double& lambda,
                                 double& gamma, InterruptCheck interrupted = nullptr);

// getLambdaGamma for each of count targets over the same values:
// lambdas[k] and gammas[k] have the bits of getLambdaGamma(values,
// targets[k], ...). The targets may be spread over several threads, all
// finished before the call returns.
void getLambdaGammaMany(RealMatrix const& values, double const* targets, std::size_t count,
                        double* lambdas, double* gammas);

// The same over values[0 .. count), read where the caller keeps them; the
// threads share the targets or each solve's passes, as pays. interrupted is
// asked as by getLambdaGamma, also between targets.
void getLambdaGammaMany(double const* values, std::size_t count, double const* targets,
                        std::size_t targetCount, double* lambdas, double* gammas,
                        InterruptCheck interrupted = nullptr);

// The same on at most threads threads in all (above maxThreadCount taken as
// that; 0: threadCount()), with the same bits on any number.
void getLambdaGammaMany(double const* values, std::size_t count, double const* targets,
                        std::size_t targetCount, double* lambdas, double* gammas,
                        InterruptCheck interrupted, std::size_t threads);

} // namespace qel

QEL_PUBLIC_END
