#pragma once

// The minimum cross-entropy weighting of some rows, the face of their hull
// on which the target lies, or a proof that none reaches it.
//
// Every verdict carries its evidence. A weighting is returned only with the
// target met; "no weighting" (status -1) only with a direction u such that
// u . (f_i - t) < 0 on every row with weight, checked over the rows: then
// every weighted mean lies beyond the target. "On a face" (status 2) means
// the target was met by the rows of a face alone, exposed by a direction u
// with u . (f_i - t) = 0 on them and < 0 on every other row: no weighting
// that reaches the target can give those others weight, so the maximum-
// entropy weighting is the limit one, 0 off the face.
//
// A face is found exactly where the target is at an end of one feature's
// values (the rows at that end). Otherwise Newton's weights decide when they
// prove the target inside (their covariance too wide in every direction for
// the residual to hide a face); where they do not, or where the iterates
// run off along a direction as they do towards a face, a linear programme
// (ExposingDirection) finds a direction u with u . d_i <= 0 on every row,
// < 0 on as many as it can: none means inside, all means no weighting, and
// otherwise the rows on u's plane form a face, solved as a problem of its
// own, whose own faces are found the same way.
//
// Everything is measured in one set of coordinates, the top problem's:
// d_ik = (f_ik - t_k) 2^-e_k through each feature's Centring.

#include "Centring.h"
#include "DualProblem.h"
#include "Reason.h"
#include "ThreadTeam.h"

#include <cstddef>
#include <string>
#include <vector>

namespace qel::maxent {

// What every level of one solve shares.
struct Geometry {
    std::vector<std::size_t> active;  // the caller's columns that vary over the rows with weight
    std::vector<Centring> centrings;  // one per active column, about its target
    std::size_t topRows = 0;          // rows of the caller's problem
    int maxIterations = 100;          // Newton steps over all levels
};

struct Outcome {
    Reason reason = Reason::iterationLimit; // and through it the verdict, statusOf(reason)
    int iterations = 0;              // Newton steps, faces included
    std::vector<double> mu;          // per active column; 0 where not constrained
    double logNormaliser = 0.0;      // log sum q_i exp(mu . d_i) over the rows that carry weight
    std::vector<double> certificate; // no weighting: u . d_i < 0 on every row with weight
    std::vector<std::size_t> dependent; // active columns dropped as combinations of others (top level)

    MaxentStatus status() const { return statusOf(reason); }
    // Undecided before any weighting was reached: there is none to return.
    bool undecidedWithoutWeights() const { return status() == MaxentStatus::iterationLimit && mu.empty(); }
};

// Solves the rows in view (the caller's at the top, a face's through its row
// map, their columns the active ones of the geometry) under the active
// columns listed, writing the weights of the caller's rows (0 off these
// rows) into weights unless the verdict is no weighting. iterationsBefore
// counts the steps already spent on the solve.
Outcome solveRows(Geometry const& geometry, DualProblem const& rows, std::vector<std::size_t> const& columns,
                  ThreadTeam& team, double* weights, int iterationsBefore = 0);

} // namespace qel::maxent
