#pragma once

// One calibration solve over a sparse X of more than sparseDenseColumns
// columns, without a K x K matrix anywhere: the passes over X's entries
// (SparseFeatures.h), Newton's step by conjugate gradients on the Hessian's
// products with a vector, preconditioned by its diagonal, and the verdicts
// by certificates that scale with the entries (docs/design.md, "A sparse
// X").

#include "CalibrateWeights.h"
#include "ConflictSearch.h"
#include "Distances.h"
#include "ThreadTeam.h"

#include <vector>

namespace qel::calibrate {

// The most units x columns over which the dense feasibility programme
// decides a sparse path's verdict and names the totals at fault (with at
// most conflictColumnLimit columns); beyond, the verdict rests on Newton
// and the certificates that scale.
constexpr double sparseProgrammeCells = 1 << 24;

// Whether the programme decides over units x cols (cols counting every
// column the solve constrains).
inline bool sparseProgrammeAffordable(std::size_t units, std::size_t cols)
{
    return cols <= conflictColumnLimit && static_cast<double>(units) * static_cast<double>(cols) <= sparseProgrammeCells;
}

// view.sparse set; totals one a column; design the solve's column of d.
CalibrationResult sparseCalibration(CalibrationMethod method, CalibrationProblemView const& view,
                                    double const* design, std::vector<double> const& totals, double* weights,
                                    CalibrationOptions const& options, ThreadTeam& team);

// The raking of view.sparse's columns after a leading column of ones that
// is not stored: maxentWeights' solve of a sparse F, [1 F] with the totals
// [1 targets] against d the prior normalised. totals view.cols + 1; the
// result's columns are those of [1 F]; view's scale and bounds unread.
// leftOut, one a column of [1 F]: those dropped before the solve (constant
// over the units with design weight, their totals checked by the caller).
// margin: with no weights, the margin of their certificate as
// certificateMarginOf measures it (infinite for totals that contradict
// each other).
CalibrationResult sparseRaking(CalibrationProblemView const& view, double const* design,
                               std::vector<double> const& totals, std::vector<char> const& leftOut, double* weights,
                               CalibrationOptions const& options, ThreadTeam& team, double& margin);

} // namespace qel::calibrate
