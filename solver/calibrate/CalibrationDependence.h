#pragma once

// The columns of a calibration that are combinations of others over the
// units with design weight: dropped, their totals checked against the
// others' combination.

#include "CalibrationRows.h"

#include <cstddef>
#include <vector>

namespace qel::calibrate {

struct Dependence {
    std::vector<std::size_t> kept;    // positions in rows.columns
    std::vector<std::size_t> dropped; // likewise
    // A dropped column whose total the others' totals contradict: its
    // position, or rows.cols() for none.
    std::size_t contradicting = 0;
};

// gram: sum d q x x^T over rows.columns (K x K, row-major); totals and size
// (sum d |x|) in the columns' units. A column is a candidate when less than
// 1e-10 of its weighted square is its own, not explained by the columns kept
// before it; it is dropped only when the combination is then exact over the
// rows to 1e-9 of its largest value, else it is kept as a constraint of its
// own. A dropped column's total contradicts the others where it is off their
// combination by more than 1e-9 of its size.
Dependence dependence(CalibrationRows const& rows, std::vector<double> const& gram, std::vector<double> const& totals,
                      std::vector<double> const& size);

} // namespace qel::calibrate
