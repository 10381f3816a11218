#pragma once

// The Newton driver of calibration, shared by every distance: damped Newton
// on the dual, convex and once differentiable (range-restricted distances
// have kinks in their Hessian, where a unit meets its bound). The step
// solves the generalised Hessian plus a ridge of mu times the problem's own
// curvature at g = 1 (sum d q x x^T), mu proportional to the residual: near
// the optimum that is Newton's step, and where the Hessian has all but
// vanished (most units at their bounds, as near the threshold of
// feasibility) it is still a descent step of sensible length. Each step is
// backtracked on the dual's value (Armijo's test); where the value's change
// is within its rounding, a step is accepted when it lowers the residual.
// A step that no length makes acceptable grows the ridge tenfold and is
// tried again, so the iteration goes on to a gradient step before it stops.

#include "CalibrationRows.h"
#include "DenseCholesky.h"
#include "DistancePass.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace qel::calibrate {

// Residuals of Newton: every total within this share of sum d |x| ends the
// iteration; an iteration that stalls counts as met at metResidual.
constexpr double goalResidual = 1e-13;
constexpr double metResidual = 1e-10;

struct NewtonRun {
    std::vector<double> lambda; // in the columns' units
    int iterations = 0;
    double residual = std::numeric_limits<double>::infinity();
};

namespace newton {
constexpr double armijo = 1e-4;
constexpr int halvings = 40;
constexpr int ridgeGrowths = 12;
constexpr double noiseShare = 64.0 * std::numeric_limits<double>::epsilon();
} // namespace newton

// The largest |sums.totals_k - totals_k| / size_k.
inline double residualOf(std::vector<double> const& met, std::vector<double> const& totals,
                         std::vector<double> const& size)
{
    double r = 0.0;
    for (std::size_t k = 0; k < met.size(); ++k)
        r = std::fmax(r, std::fabs(met[k] - totals[k]) / size[k]);
    return r;
}

// totals and size in the columns' units; curvature the K x K ridge's shape.
// From run's lambda (empty: 0) and iterations, until maxIterations in all.
template <class D>
NewtonRun calibrationNewton(CalibrationRows const& rows, std::vector<double> const& totals,
                            std::vector<double> const& size, std::vector<double> const& curvature,
                            int maxIterations, ThreadTeam& team, ChunkScratch& scratch, bool exactFirst = false,
                            NewtonRun run = {})
{
    std::size_t const K = rows.cols();
    if (run.lambda.empty())
        run.lambda.assign(K, 0.0);
    auto const dual = [&](DualSums const& s, std::vector<double> const& lambda) {
        double v = s.value;
        for (std::size_t k = 0; k < K; ++k)
            v -= totals[k] * lambda[k];
        return v;
    };
    DualSums at = dualSums<D>(rows, run.lambda.data(), true, team, scratch);
    run.residual = residualOf(at.totals, totals, size);
    std::vector<double> factor(K * K), step(K), trial(K), gradient(K);
    while (run.residual > goalResidual && run.iterations < maxIterations) {
        for (std::size_t k = 0; k < K; ++k)
            gradient[k] = at.totals[k] - totals[k];
        double const value = dual(at, run.lambda);
        double const noise = newton::noiseShare * (at.magnitude + std::fabs(value));
        // A quadratic dual (linear, no bounds) is solved by Newton's own step.
        double mu = exactFirst ? 0.0 : 1e-2 * std::fmin(run.residual, 1.0);
        bool accepted = false;
        for (int growth = 0; growth <= newton::ridgeGrowths && !accepted; ++growth, mu = std::fmax(mu * 10.0, 1e-10)) {
            for (std::size_t j = 0; j < K * K; ++j)
                factor[j] = at.hessian[j] + mu * curvature[j];
            if (!choleskyFactor(factor.data(), K, 1e-14))
                continue;
            for (std::size_t k = 0; k < K; ++k)
                step[k] = -gradient[k];
            choleskySolve(factor.data(), K, step.data());
            double slope = 0.0;
            for (std::size_t k = 0; k < K; ++k)
                slope += gradient[k] * step[k];
            if (!(slope < 0.0))
                continue;
            double t = 1.0;
            for (int h = 0; h < newton::halvings; ++h, t *= 0.5) {
                for (std::size_t k = 0; k < K; ++k)
                    trial[k] = run.lambda[k] + t * step[k];
                DualSums const next = dualSums<D>(rows, trial.data(), false, team, scratch);
                double const nextValue = dual(next, trial);
                if (!std::isfinite(nextValue))
                    continue;
                double const nextResidual = residualOf(next.totals, totals, size);
                bool const armijo = nextValue <= value + newton::armijo * t * slope;
                bool const withinNoise = nextValue <= value + noise && nextResidual < run.residual;
                if (armijo || withinNoise) {
                    accepted = true;
                    break;
                }
            }
        }
        if (!accepted)
            break;
        run.lambda = trial;
        ++run.iterations;
        at = dualSums<D>(rows, run.lambda.data(), true, team, scratch);
        run.residual = residualOf(at.totals, totals, size);
    }
    return run;
}

} // namespace qel::calibrate
