#include "Conflict.h"

#include "ConflictSearch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace qel::maxent {

namespace {

// The rows with prior weight, each column seen from its target (or an end
// of its interval) in units of its range over them; a constant column off
// its target as a unit apart, whose equation alone no weighting meets. A
// column whose mean may lie in an interval has a variable of its own for
// the mean, bounded by the interval's ends, which its equation subtracts.
class Moments {
public:
    Moments(MaxentProblemView const& problem, double const* lower, double const* upper)
    {
        std::vector<std::size_t> rows;
        for (std::size_t i = 0; i < problem.rows; ++i)
            if (problem.prior == nullptr || problem.prior[i] > 0.0)
                rows.push_back(i);
        n_ = rows.size();
        std::size_t const K = problem.cols;
        std::vector<std::size_t> interval; // the columns with a mean of their own
        for (std::size_t k = 0; k < K; ++k)
            if (lower[k] < upper[k])
                interval.push_back(k);
        std::size_t const variables = n_ + interval.size();
        centred_.assign(K * variables, 0.0);
        FeasibilityProblem lp;
        lp.variables = variables;
        lp.lower.assign(variables, 0.0);
        lp.upper.assign(variables, std::numeric_limits<double>::infinity());
        for (std::size_t k = 0, slack = 0; k < K; ++k) {
            double const* f = problem.features + k * problem.rows;
            double lo = f[rows[0]], hi = f[rows[0]];
            for (std::size_t i : rows) {
                lo = std::fmin(lo, f[i]);
                hi = std::fmax(hi, f[i]);
            }
            bool const ranged = lower[k] < upper[k];
            double const t = std::isfinite(lower[k]) ? lower[k] : std::isfinite(upper[k]) ? upper[k] : 0.5 * (lo + hi);
            double const scale = lo < hi ? hi - lo : 1.0;
            double* d = &centred_[k * variables];
            for (std::size_t j = 0; j < n_; ++j) {
                double const x = f[rows[j]];
                d[j] = lo < hi || ranged ? (x - t) / scale : (x > t ? 1.0 : x < t ? -1.0 : 0.0);
            }
            if (ranged) {
                std::size_t const v = n_ + slack++;
                d[v] = -1.0;
                lp.lower[v] = (lower[k] - t) / scale;
                lp.upper[v] = (upper[k] - t) / scale;
            }
            lp.equations.push_back(d);
            lp.rightSide.push_back(0.0);
        }
        ones_.assign(variables, 0.0);
        std::fill(ones_.begin(), ones_.begin() + static_cast<std::ptrdiff_t>(n_), 1.0);
        lp.equations.push_back(ones_.data());
        lp.rightSide.push_back(1.0);
        // The weights' sum first: left to cost as much as a mean's miss,
        // the cheapest miss can be no weighting at all, whose certificate
        // takes in every column.
        lp.weights.assign(K + 1, 1.0);
        lp.weights[K] = static_cast<double>(K + 1);
        lp_ = std::move(lp);
    }

    // The programme: column k's equation k, the weights' sum last, always counted.
    FeasibilityProblem const& problem() const { return lp_; }

private:
    std::size_t n_ = 0;
    std::vector<double> centred_; // column k's equation, over the rows and then the means of their own
    std::vector<double> ones_;
    FeasibilityProblem lp_;
};

} // namespace

bool attainable(MaxentProblemView const& problem, double const* lower, double const* upper,
                std::vector<std::size_t> const& columns)
{
    Moments const moments(problem, lower, upper);
    return attainableColumns(moments.problem(), problem.cols, attainableViolation, columns);
}

Conflict conflictOf(MaxentProblemView const& problem, double const* targets)
{
    return conflictOf(problem, targets, targets);
}

Conflict conflictOf(MaxentProblemView const& problem, double const* lower, double const* upper)
{
    if (problem.cols > conflictColumnLimit)
        return Conflict();
    Moments const moments(problem, lower, upper);
    return conflictAmong(moments.problem(), problem.cols, attainableViolation);
}

} // namespace qel::maxent
