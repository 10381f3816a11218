#pragma once

// The constraints behind a verdict that no point of a box meets a set of
// equations, found by the feasibility programme (Feasibility.h) asked of
// subsets of them: which of the first `columns` equations (one a
// constraint of the caller's, a column) conflict, the equations after them
// counted in every subset.
//
// The conflict is a set of columns whose equations no point meets together
// while it meets those of every proper subset (an irreducible infeasible
// set): it starts from the support of the programme's certificate over
// every column, and a deletion filter leaves out each column without which
// the rest still conflict. The single fixes are the columns any one of
// whose removal leaves equations that can be met; each lies in every
// conflict, so only the conflict's columns are tried, and a certificate
// found without one of them rules out the columns outside it.
//
// maxentWeights (the rows' weights, its means at their targets) and
// calibrateWeights (the weights within the bounds, their totals) both name
// their conflicts by it.

#include "Feasibility.h"

#include <cstddef>
#include <vector>

namespace qel {

// The most columns a conflict is sought among: each programme costs some
// (K + 1)^2 n steps, and the filters solve up to 2 K of them.
inline constexpr std::size_t conflictColumnLimit = 1000;

// The work a search may take, in multiply-adds of the simplex's steps
// (pricing every variable, updating the basis: a few seconds): past it the
// search stops and names nothing, so that a verdict over millions of rows
// is not held up by it.
inline constexpr double conflictSearchWork = 2e9;

struct Conflict {
    bool sought = false;                  // columns within the limit, and every programme solved within the work
    bool outOfWork = false;               // the search stopped at conflictSearchWork (or a programme's step limit)
    std::vector<std::size_t> columns;     // the conflict, in column order (from 0)
    std::vector<std::size_t> singleFixes; // in column order; empty when no single removal suffices
};

// Over the problem (its arrays outliving the call), equations 0 .. columns
// the columns, the rest counted always; a subset is met when its least
// total violation is within tolerance. Nothing is sought beyond
// conflictColumnLimit columns, nor named where every column can be met.
Conflict conflictAmong(FeasibilityProblem problem, std::size_t columns, double tolerance);

// Whether the columns listed (with the equations always counted) can be met.
bool attainableColumns(FeasibilityProblem problem, std::size_t columns, double tolerance,
                       std::vector<std::size_t> const& listed);

} // namespace qel
