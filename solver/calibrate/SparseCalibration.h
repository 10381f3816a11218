#pragma once

// One calibration solve over a sparse X of more than sparseDenseColumns
// columns, without a K x K matrix anywhere: the passes over X's entries
// (SparseFeatures.h), Newton's step by conjugate gradients on the Hessian's
// products with a vector, preconditioned by its diagonal, and the verdicts
// by certificates that scale with the entries (docs/design.md, "A sparse
// X").

#include "CalibrateWeights.h"
#include "Distances.h"
#include "ThreadTeam.h"

#include <vector>

namespace qel::calibrate {

// The most units x columns over which the dense feasibility programme
// decides a sparse path's verdict and names the totals at fault (with at
// most conflictColumnLimit columns); beyond, the verdict rests on Newton
// and the certificates that scale.
constexpr double sparseProgrammeCells = 1 << 24;

// view.sparse set; totals one a column; design the solve's column of d.
CalibrationResult sparseCalibration(CalibrationMethod method, CalibrationProblemView const& view,
                                    double const* design, std::vector<double> const& totals, double* weights,
                                    CalibrationOptions const& options, ThreadTeam& team);

} // namespace qel::calibrate
