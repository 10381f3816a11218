#pragma once

// The penalised dual as Newton sees it: the exact dual log Z(mu) in centred
// coordinates (DualObjective) less mu . dt, where dt_k = d(t_k) is the
// target seen through the column's centring (0 when it is centred on the
// target, nonzero for a target beyond the values), plus the penalty
// 1/2 sum_k c_k mu_k^2. With lambda_k = s_k mu_k (s_k the centring's power
// of two) the penalty theta/2 sigma_k^2 lambda_k^2 is c_k = theta (sigma_k
// s_k)^2 in these coordinates; the gradient gains c_k mu_k - dt_k and the
// Hessian c_k on its diagonal.

#include "DualObjective.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace qel::maxent {

class PenalisedObjective {
public:
    // dt and c one per feature of the problem; both held by reference.
    PenalisedObjective(DualProblem const& problem, DualEvaluator& evaluator, std::vector<double> const& dt,
                       std::vector<double> const& c)
        : problem_(problem), exact_(problem, evaluator), dt_(dt), c_(c)
    {
    }

    void operator()(std::vector<double> const& mu, DualPoint& at, bool withHessian)
    {
        exact_(mu, at, withHessian);
        penalise(mu, at, withHessian);
    }

    // The point at mu from sums at.sums holds, with their moments, formed
    // at mu before: a scan's next theta starts where the last one ended
    // without a pass over the rows, the exact dual being the same.
    void reuse(std::vector<double> const& mu, DualPoint& at) const
    {
        exact_.derive(at, mu.size(), true);
        penalise(mu, at, true);
    }

private:
    void penalise(std::vector<double> const& mu, DualPoint& at, bool withHessian) const
    {
        std::size_t const k = mu.size();
        bool const usable = std::isfinite(at.value);
        double added = 0.0;   // the penalty less mu . dt
        double largest = 0.0; // its terms' largest magnitude, for the rounding
        for (std::size_t j = 0; j < k; ++j) {
            double const penalty = 0.5 * c_[j] * mu[j] * mu[j];
            double const pull = mu[j] * dt_[j];
            added += penalty - pull;
            largest = std::fmax(largest, std::fmax(penalty, std::fabs(pull)));
        }
        if (usable)
            at.value += added;
        at.noise += 32.0 * std::numeric_limits<double>::epsilon() * static_cast<double>(k) * largest;
        at.residual = 0.0;
        for (std::size_t j = 0; j < k; ++j) {
            at.gradient[j] = at.gradient[j] - dt_[j] + c_[j] * mu[j];
            double const share = std::fabs(at.gradient[j]) / problem_.centrings[j].span();
            at.residual = usable ? std::fmax(at.residual, share) : std::numeric_limits<double>::infinity();
        }
        if (withHessian)
            for (std::size_t j = 0; j < k; ++j)
                at.hessian[j * k + j] += c_[j];
    }

    DualProblem const& problem_;
    DualObjective exact_;
    std::vector<double> const& dt_;
    std::vector<double> const& c_;
};

} // namespace qel::maxent
