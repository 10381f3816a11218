#pragma once

// Calibration's dual as the shared Newton driver (DampedNewton.h) sees it,
// under a distance D: its value sum_i d_i / q_i rho(u_i) - T . lambda, the
// gradient X'w - T, the generalised Hessian, and the residual, the largest
// |X(:,k)'w - T_k| / sum_i d_i |x_ik|, from one pass of the row pass that
// maxentWeights' dual shares (DualEvaluator, DistanceWeighing.h). The
// dual is convex and once differentiable (range-restricted distances have
// kinks in their Hessian, where a unit meets its bound); the driver is given
// the ridge of the problem's own curvature at g = 1, sum d q x x^T, as
// calibrationSettings makes it.

#include "CalibrationRows.h"
#include "DampedNewton.h"
#include "DistanceWeighing.h"
#include "DualEvaluator.h"
#include "ThreadTeam.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace qel::calibrate {

// Residuals of Newton: every total within this share of sum d |x| ends the
// iteration; an iteration that stalls counts as met at metResidual.
constexpr double goalResidual = 1e-13;
constexpr double metResidual = 1e-10;

// The largest |met_k - totals_k| / size_k.
inline double residualOf(std::vector<double> const& met, std::vector<double> const& totals,
                         std::vector<double> const& size)
{
    double r = 0.0;
    for (std::size_t k = 0; k < met.size(); ++k)
        r = std::fmax(r, std::fabs(met[k] - totals[k]) / size[k]);
    return r;
}

struct CalibrationPoint {
    double value = 0.0;
    double residual = 0.0;
    double noise = 0.0; // what rounding of value is measured by: 64 ulps of the terms' magnitude
    std::vector<double> gradient;
    std::vector<double> hessian;
};

// Where Newton ended: lambda in the columns' units, and the steps taken.
struct NewtonRun {
    std::vector<double> lambda;
    int iterations = 0;
};

template <class D>
class CalibrationObjective {
public:
    // totals and size in the columns' units; everything must outlive the
    // objective.
    CalibrationObjective(CalibrationRows const& rows, std::vector<double> const& totals,
                         std::vector<double> const& size, ThreadTeam& team)
        : totals_(totals), size_(size), problem_(dualProblemOf(rows)), pass_(problem_, team), weighing_(rows)
    {
    }

    void operator()(std::vector<double> const& lambda, CalibrationPoint& at, bool withHessian)
    {
        std::size_t const K = problem_.cols;
        pass_.evaluate(lambda.data(), weighing_, sums_,
                       withHessian ? DualEvaluator::Sums::all : DualEvaluator::Sums::withoutMoments);
        std::vector<double> const met = totalsOf(sums_);
        at.value = sums_.total;
        for (std::size_t k = 0; k < K; ++k)
            at.value -= totals_[k] * lambda[k];
        at.noise = 64.0 * std::numeric_limits<double>::epsilon() * (sums_.magnitude + std::fabs(at.value));
        at.gradient.resize(K);
        for (std::size_t k = 0; k < K; ++k)
            at.gradient[k] = met[k] - totals_[k];
        at.residual = residualOf(met, totals_, size_);
        if (withHessian)
            at.hessian = sums_.moments;
    }

    // The pass over the rows, for the weights at the end.
    DualEvaluator& pass() { return pass_; }

private:
    std::vector<double> const& totals_;
    std::vector<double> const& size_;
    DualProblem problem_;
    DualEvaluator pass_;
    DistanceWeighing<D> weighing_;
    DualEvaluation sums_;
};

// The driver's settings for calibration: the ridge curvature (K x K, sum d q
// x x^T over the kept columns) at a hundredth of the residual, or none at
// first where the dual is quadratic (linear without bounds: Newton's own
// step solves it).
inline DampedNewtonSettings calibrationSettings(std::vector<double> curvature, bool quadratic, int maxIterations)
{
    DampedNewtonSettings settings;
    settings.maxIterations = maxIterations;
    settings.goal = goalResidual;
    settings.ridgeShape = std::move(curvature);
    settings.ridgeShare = quadratic ? 0.0 : 1e-2;
    return settings;
}

} // namespace qel::calibrate
