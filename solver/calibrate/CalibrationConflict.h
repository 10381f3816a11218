#pragma once

// The totals behind calibrateWeights' verdict that no weights within the
// bounds meet them: the search of ConflictSearch.h over the programme that
// decides the verdict, w_i = d_i g_i over the units with design weight in
// the closed box of each unit's bounds (the distance's box: raking's 0,
// which it reaches only in the limit, counts as reached, as the verdict
// counts it), with one equation sum_i x_ik w_i = T_k a column, each in its
// power-of-two unit.

#include "CalibrationRows.h"
#include "ConflictSearch.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace qel::calibrate {

// Each unit's range of w = d g, 0 to 0 where d is not positive; boxed when
// some end is finite (else X'w = T is met by any independent columns).
struct WeightBox {
    std::vector<double> lower;
    std::vector<double> upper;
    bool boxed = false;
};

template <class D>
WeightBox weightBoxOf(CalibrationRows const& rows)
{
    WeightBox box;
    box.lower.assign(rows.rows, 0.0);
    box.upper.assign(rows.rows, 0.0);
    for (std::size_t i = 0; i < rows.rows; ++i) {
        double const d = rows.design[i];
        if (!(d > 0.0))
            continue;
        distance::GRange const g = D::box(rows.lower(i), rows.upper(i));
        box.lower[i] = g.lo * d;
        box.upper[i] = g.hi * d;
        box.boxed = box.boxed || std::isfinite(g.lo) || std::isfinite(g.hi);
    }
    return box;
}

// The verdict's programme: its tolerance, a share of the largest |T_k| +
// size_k, and its steps, each a pass over every unit.
constexpr double infeasibleShare = 1e-11;
constexpr long long fixedSteps = 500;
constexpr long long stepsPerRow = 50;

// The programme of the totals of the columns listed (rows' columns, totals
// and size_k = sum_i d_i |x_ik| in their units) over w in the box, the
// units with design weight its variables; its equations' arrays are its own.
struct TotalsProgramme {
    std::vector<double> equations;
    FeasibilityProblem problem;
    double largest = 0.0; // the largest |T_k| + size_k of the columns
};
TotalsProgramme totalsProgramme(CalibrationRows const& rows, WeightBox const& box,
                                std::vector<std::size_t> const& columns, std::vector<double> const& totals,
                                std::vector<double> const& size);

// " (the certificate's margin m)", saying where it is at the rounding of the data.
std::string marginText(double margin);

// The conflict among every column of rows, totals in their units; size_k
// the column's sum_i d_i |x_ik|: a subset is met when its least total
// violation is within share of the largest |T_k| + size_k, the verdict's
// own tolerance.
Conflict conflictOf(CalibrationRows const& rows, WeightBox const& box, std::vector<double> const& totals,
                    std::vector<double> const& size, double share);

// The message's clause (ConflictWords.h) in the totals' words, the columns
// by names where there are any.
std::string conflictClause(Conflict const& conflict, std::size_t cols, std::vector<std::string> const& names);

} // namespace qel::calibrate
