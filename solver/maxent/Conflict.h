#pragma once

// The constraints behind a verdict of no weighting, found by the search of
// the feasibility programme (ConflictSearch.h) over the rows with prior weight:
// is there p >= 0, sum p = 1, with sum p_i f_ik = t_k for the columns k of
// a subset S?
//
// The conflict is a set of columns whose targets no weighting meets
// together while it meets those of every proper subset (an irreducible
// infeasible set): it starts from the support of the programme's
// certificate over every column, and a deletion filter leaves out each
// column without which the rest still conflict. The single fixes are the
// columns any one of whose removal leaves targets that can be met; each
// lies in every conflict, so only the conflict's columns are tried, and a
// certificate found without one of them rules out the columns outside it.
// The Lalonde case (40 columns over 429 rows) stays far within the search's
// work.

#include "ConflictSearch.h"
#include "MaxentWeights.h"

#include <cstddef>
#include <vector>

namespace qel::maxent {

// The search and its limits are the feasibility programme's
// (ConflictSearch.h), which calibrateWeights' conflicts share.
using qel::Conflict;
using qel::conflictColumnLimit;
using qel::conflictSearchWork;

// A subset's targets count as met when the least total violation of its
// means, each in units of its column's range over the rows, is within this.
inline constexpr double attainableViolation = 1e-10;

// Of the targets of every column of the problem (its first prior column).
Conflict conflictOf(MaxentProblemView const& problem, double const* targets);

// Of intervals for the means, [lower_k, upper_k] (an end may be infinite):
// the same with "met" for "within the intervals".
Conflict conflictOf(MaxentProblemView const& problem, double const* lower, double const* upper);

// Whether the means of the columns listed can lie in their intervals
// together (lower = upper: meet their targets).
bool attainable(MaxentProblemView const& problem, double const* lower, double const* upper,
                std::vector<std::size_t> const& columns);

} // namespace qel::maxent
