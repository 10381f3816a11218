#pragma once

// One solve of maxentWeights, as the calls of MaxentWeights.h and the fit
// within intervals (Intervals.h) run it.

#include "ColumnSummary.h"
#include "MaxentWeights.h"
#include "ThreadTeam.h"

#include <cstddef>
#include <vector>

namespace qel::maxent {

struct Scope {
    // The columns whose targets bind (null: every one); the others are
    // free, with lambda 0.
    std::vector<bool> const* constrained = nullptr;
    // Whether a verdict of no weighting seeks the constraints that conflict.
    bool nameConflict = true;
};

// The summary of the problem's inputs given, or else one read here into
// own; throws std::invalid_argument where the inputs break
// MaxentProblemView's terms.
ColumnSummary const& summaryFor(MaxentProblemView const& problem, ColumnSummary const* given, ColumnSummary& own,
                                ThreadTeam& team);

// The weighting for one target set against the prior's first column, whose
// ranges and largest weight are the summary's of its prior column
// priorColumn.
MaxentResult solveTargets(MaxentProblemView const& problem, double const* targets, double* weights,
                          MaxentOptions const& options, ThreadTeam& team, Scope const& scope,
                          ColumnSummary const& summary, std::size_t priorColumn);

} // namespace qel::maxent
