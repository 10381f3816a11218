#pragma once

// maxentWeights over a sparse F (compressed columns, as calibrateWeights
// takes a sparse X). Up to the shape that calibrateWeights solves in full
// (sparseSolvedInFull), F is copied out in full and solved as a full F is,
// to the same bits. Beyond, each solve is the raking calibration of
// [1 F] to the totals [1 targets] from the prior normalised, on the sparse
// engine (conjugate gradients, passes in proportion to the entries): its
// weights are the minimum cross-entropy weighting, sum 1. Before it, what
// one column decides: a target beyond its column's values over the rows
// with prior weight is infeasible (-1), and one at an end of them puts the
// weighting on that face, 0 on the rows off it (exit flag 2).
// docs/design.md, "A sparse F".

#include "CalibrateWeights.h"
#include "MaxentWeights.h"

#include <cstddef>

namespace qel {

class ThreadTeam;

// maxentWeightsMany with F sparse, problem.features unread: rows x cols in
// features, the prior as problem has it. Beyond the full copy's shape a
// result has no covariance, and its conflict and singleFixes are what the
// sparse engine finds (docs/design.md).
void maxentWeightsSparse(MaxentProblemView const& problem, CalibrationSparseX const& features,
                         double const* targets, std::size_t sets, double* weights, MaxentResult* results,
                         MaxentOptions const& options, ThreadTeam& team);

} // namespace qel
