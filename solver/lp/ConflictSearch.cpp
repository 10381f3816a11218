#include "ConflictSearch.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qel {

namespace {

// A multiplier beyond this is part of a certificate's support; the
// programme's multipliers are at most their rows' weights.
constexpr double supportFloor = 1e-9;

// The programme over every column, asked of subsets in turn, within the
// search's work.
class Subsets {
public:
    Subsets(FeasibilityProblem problem, std::size_t columns, double tolerance)
        : equations_(problem.equations.size()), columns_(columns), variables_(problem.variables),
          tolerance_(tolerance), programme_(std::move(problem))
    {
    }

    // The programme over the columns listed: its verdict, and the columns
    // where its certificate is not 0.
    bool attainable(std::vector<std::size_t> const& columns, std::vector<std::size_t>* support = nullptr)
    {
        std::vector<bool> counted(equations_, false);
        for (std::size_t k : columns)
            counted[k] = true;
        for (std::size_t r = columns_; r < equations_; ++r)
            counted[r] = true;
        // The steps the search's budget leaves, each pricing every variable.
        double const m = static_cast<double>(equations_);
        double const stepCost = static_cast<double>(variables_) * m + 3.0 * m * m;
        long long const left = static_cast<long long>((conflictSearchWork - spent_) / stepCost);
        if (left < 1)
            throw Unsolved();
        Feasibility const answer = programme_.solve(counted, tolerance_, left);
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
    void keep() { programme_.keep(); }
    void resumeKept() { programme_.resumeKept(); }

    struct Unsolved {};

private:
    std::size_t equations_;
    std::size_t columns_;
    std::size_t variables_;
    double tolerance_;
    double spent_ = 0.0; // the search's work so far, in multiply-adds
    FeasibilityProgramme programme_;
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

bool attainableColumns(FeasibilityProblem problem, std::size_t columns, double tolerance,
                       std::vector<std::size_t> const& listed)
{
    return Subsets(std::move(problem), columns, tolerance).attainable(listed);
}

Conflict conflictAmong(FeasibilityProblem problem, std::size_t columns, double tolerance)
{
    Conflict found;
    if (columns > conflictColumnLimit)
        return found;
    try {
        Subsets subsets(std::move(problem), columns, tolerance);
        std::vector<std::size_t> all(columns);
        for (std::size_t k = 0; k < all.size(); ++k)
            all[k] = k;
        std::vector<std::size_t> set;
        if (subsets.attainable(all, &set))
            return found; // the programme meets what the solve did not: nothing to name
        subsets.keep();
        if (set.size() < all.size() && subsets.attainable(set))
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
            subsets.resumeKept();
            if (subsets.attainable(rest, &support)) {
                kept.insert(std::upper_bound(kept.begin(), kept.end(), k), k);
                continue;
            }
            subsets.keep();
            std::vector<std::size_t> smaller;
            for (std::size_t j : rest)
                if (contains(kept, j) || std::find(support.begin(), support.end(), j) != support.end())
                    smaller.push_back(j);
            set = smaller.size() < rest.size() && subsets.attainable(smaller) ? rest : smaller;
        }
        found.columns = set;
        // The single fixes: each in every conflict, so in this one; a
        // certificate without column k rules out the columns outside it.
        std::vector<bool> ruledOut(columns, false);
        subsets.attainable(all);
        subsets.keep();
        for (std::size_t k : set) {
            if (ruledOut[k])
                continue;
            std::vector<std::size_t> support;
            subsets.resumeKept();
            if (subsets.attainable(without(all, k), &support)) {
                found.singleFixes.push_back(k);
                continue;
            }
            for (std::size_t j : set)
                if (std::find(support.begin(), support.end(), j) == support.end())
                    ruledOut[j] = true;
        }
        found.sought = true;
    } catch (Subsets::Unsolved const&) {
        found = Conflict();
        found.outOfWork = true;
    }
    return found;
}

} // namespace qel
