#pragma once

// One solve of maxentWeights, as the calls of MaxentWeights.h and the fit
// within intervals (Intervals.h) run it.

#include "MaxentWeights.h"
#include "ThreadTeam.h"

#include <vector>

namespace qel::maxent {

struct Scope {
    // The columns whose targets bind (null: every one); the others are
    // free, with lambda 0.
    std::vector<bool> const* constrained = nullptr;
    // Whether a verdict of no weighting seeks the constraints that conflict.
    bool nameConflict = true;
};

// The weighting for one target set against the prior's first column.
MaxentResult solveTargets(MaxentProblemView const& problem, double const* targets, double* weights,
                          MaxentOptions const& options, ThreadTeam& team, Scope const& scope);

} // namespace qel::maxent
