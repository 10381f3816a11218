#include "Conflict.h"

#include "Feasibility.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace qel::maxent {

namespace {

// A multiplier beyond this is part of a certificate's support; the
// programme's multipliers are at most 1.
constexpr double supportFloor = 1e-9;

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
        programme_ = std::make_unique<FeasibilityProgramme>(std::move(lp));
        cols_ = K;
        variables_ = variables;
    }

    // The programme over the columns listed: its verdict, and the columns
    // where its certificate is not 0.
    bool attainable(std::vector<std::size_t> const& columns, std::vector<std::size_t>* support = nullptr) const
    {
        std::vector<bool> counted(cols_ + 1, false);
        for (std::size_t k : columns)
            counted[k] = true;
        counted[cols_] = true; // the weights' sum
        // The steps the search's budget leaves, each pricing every variable.
        double const m = static_cast<double>(cols_ + 1);
        double const stepCost = static_cast<double>(variables_) * m + 3.0 * m * m;
        long long const left = static_cast<long long>((conflictSearchWork - spent_) / stepCost);
        if (left < 1)
            throw Unsolved();
        Feasibility const answer = programme_->solve(counted, attainableViolation, left);
        spent_ += stepCost * answer.pivots;
        if (!answer.solved)
            throw Unsolved();
        if (answer.feasible)
            return true;
        if (support != nullptr) {
            support->clear();
            for (std::size_t k : columns)
                if (std::fabs(answer.multipliers[k]) > supportFloor)
                    support->push_back(k);
        }
        return false;
    }

    // The next programme starts from the basis of the last one kept.
    void keep() const { programme_->keep(); }
    void resumeKept() const { programme_->resumeKept(); }

    struct Unsolved {};

private:
    std::size_t n_ = 0;
    std::vector<double> centred_; // column k's equation, over the rows and then the means of their own
    std::vector<double> ones_;
    std::size_t cols_ = 0;
    std::size_t variables_ = 0;
    mutable double spent_ = 0.0; // the search's work so far, in multiply-adds
    std::unique_ptr<FeasibilityProgramme> programme_; // over every column, asked of subsets in turn
};

std::vector<std::size_t> without(std::vector<std::size_t> const& set, std::size_t k)
{
    std::vector<std::size_t> rest;
    for (std::size_t j : set)
        if (j != k)
            rest.push_back(j);
    return rest;
}

bool contains(std::vector<std::size_t> const& set, std::size_t k)
{
    return std::binary_search(set.begin(), set.end(), k);
}

} // namespace

bool attainable(MaxentProblemView const& problem, double const* lower, double const* upper,
                std::vector<std::size_t> const& columns)
{
    return Moments(problem, lower, upper).attainable(columns);
}

Conflict conflictOf(MaxentProblemView const& problem, double const* targets)
{
    return conflictOf(problem, targets, targets);
}

Conflict conflictOf(MaxentProblemView const& problem, double const* lower, double const* upper)
{
    Conflict found;
    if (problem.cols > conflictColumnLimit)
        return found;
    try {
        Moments const moments(problem, lower, upper);
        std::vector<std::size_t> all(problem.cols);
        for (std::size_t k = 0; k < all.size(); ++k)
            all[k] = k;
        std::vector<std::size_t> set;
        if (moments.attainable(all, &set))
            return found; // the programme meets what the solve did not: nothing to name
        moments.keep();
        if (set.size() < all.size() && moments.attainable(set))
            set = all;
        // The deletion filter: a column stays when the others without it
        // can be met; when they cannot, their certificate's support (with
        // the columns already kept, which every conflict within needs) is
        // the set to go on with.
        std::vector<std::size_t> kept;
        while (true) {
            std::size_t next = set.size();
            for (std::size_t c = 0; c < set.size(); ++c)
                if (!contains(kept, set[c])) {
                    next = c;
                    break;
                }
            if (next == set.size())
                break;
            std::size_t const k = set[next];
            std::vector<std::size_t> const rest = without(set, k);
            std::vector<std::size_t> support;
            moments.resumeKept();
            if (moments.attainable(rest, &support)) {
                kept.insert(std::upper_bound(kept.begin(), kept.end(), k), k);
                continue;
            }
            moments.keep();
            std::vector<std::size_t> smaller;
            for (std::size_t j : rest)
                if (contains(kept, j) || std::find(support.begin(), support.end(), j) != support.end())
                    smaller.push_back(j);
            set = smaller.size() < rest.size() && moments.attainable(smaller) ? rest : smaller;
        }
        found.columns = set;
        // The single fixes: each in every conflict, so in this one; a
        // certificate without column k rules out the columns outside it.
        std::vector<bool> ruledOut(problem.cols, false);
        moments.attainable(all);
        moments.keep();
        for (std::size_t k : set) {
            if (ruledOut[k])
                continue;
            std::vector<std::size_t> support;
            moments.resumeKept();
            if (moments.attainable(without(all, k), &support)) {
                found.singleFixes.push_back(k);
                continue;
            }
            for (std::size_t j : set)
                if (std::find(support.begin(), support.end(), j) == support.end())
                    ruledOut[j] = true;
        }
        found.sought = true;
    } catch (Moments::Unsolved const&) {
        found = Conflict();
        found.outOfWork = true;
    }
    return found;
}

} // namespace qel::maxent
