#pragma once

// The dual as Newton sees it: log Z(mu) in centred coordinates with its
// gradient and Hessian from one evaluation, and what those prove.

#include "DualEvaluator.h"
#include "DualProblem.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace qel::maxent {

// f at mu for Newton: the dual log Z(mu) and its derivatives in centred
// coordinates, with the sums behind them.
struct DualPoint {
    double value = 0.0;
    double residual = 0.0;
    double noise = 0.0;
    std::vector<double> gradient;
    std::vector<double> hessian;
    DualEvaluation sums;
};

class DualObjective {
public:
    DualObjective(DualProblem const& problem, DualEvaluator& evaluator) : problem_(problem), evaluator_(evaluator) {}

    void operator()(std::vector<double> const& mu, DualPoint& at, bool withHessian)
    {
        evaluator_.evaluate(mu.data(), at.sums,
                            withHessian ? DualEvaluator::Sums::all : DualEvaluator::Sums::withoutMoments);
        derive(at, mu.size(), withHessian);
    }

    // The value and derivatives of k features from the sums at.sums holds
    // (with their moments where withHessian), as the call above forms them.
    void derive(DualPoint& at, std::size_t k, bool withHessian) const
    {
        DualEvaluation const& s = at.sums;
        bool const usable = s.total > 0.0 && std::isfinite(s.total);
        at.value = usable ? s.logNormaliser() : std::numeric_limits<double>::infinity();
        at.noise = 32.0 * std::numeric_limits<double>::epsilon() * (1.0 + std::fabs(s.shift) + std::fabs(at.value - s.shift));
        at.gradient.resize(k);
        at.residual = 0.0;
        for (std::size_t j = 0; j < k; ++j) {
            at.gradient[j] = s.mean(j);
            double const share = std::fabs(at.gradient[j]) / problem_.centrings[j].span();
            at.residual = usable ? std::fmax(at.residual, share) : std::numeric_limits<double>::infinity();
        }
        if (withHessian) {
            at.hessian.resize(k * k);
            for (std::size_t j = 0; j < k; ++j)
                for (std::size_t l = 0; l < k; ++l)
                    at.hessian[j * k + l] = s.covariance(j, l);
        }
    }

private:
    DualProblem const& problem_;
    DualEvaluator& evaluator_;
};

// Whether Newton's weights p at a point prove the target inside the rows'
// hull. With m = t + g their mean (g the gradient) and H their covariance,
// every direction u has rows beyond m by at least half the mean absolute
// deviation of u . d under p, which is at least u'Hu / (2 max |u . (d_i - m)|)
// >= lambda_min(H) |u| / (2 R), R bounding |d_i - m| (each |d_ik| <= 1). So
// some row lies beyond the target in every direction when lambda_min(H) >
// 2 R |g|: H less that (with a margin) still factors.
bool provedInside(DualPoint const& at, std::size_t k);

} // namespace qel::maxent
