#pragma once

// One calibration solve's view of the caller's arrays: the features that are
// constrained, each seen through a Centring about 0 (maxentWeights' own, in
// units of a power of two near the column's range with 0 in it, so the
// numbers stay near 1 in any units and converting back is exact), the
// design weights of one replicate, the scale q and the bounds on g. Nothing
// is copied.

#include "Centring.h"
#include "Distance.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace qel::calibrate {

struct CalibrationRows {
    double const* features = nullptr; // the caller's, column c at features + c * rows
    std::size_t rows = 0;
    std::vector<std::size_t> columns; // the caller's columns constrained, in order
    std::vector<Centring> centrings;  // per constrained column, how it is seen
    double const* design = nullptr;   // d, rows
    double const* scale = nullptr;    // q, rows, or null for 1
    double const* bounds = nullptr;   // null: none; else L at bounds[0] (or [i]), U at bounds[1] (or [rows + i])
    bool perUnit = false;
    distance::GRange none;            // the distance's own range, where no bounds are given

    std::size_t cols() const { return columns.size(); }
    // x_ik in column k's units.
    double x(std::size_t i, std::size_t k) const { return centrings[k](features[columns[k] * rows + i]); }
    double q(std::size_t i) const { return scale == nullptr ? 1.0 : scale[i]; }
    double lower(std::size_t i) const
    {
        return bounds == nullptr ? none.lo : perUnit ? bounds[i] : bounds[0];
    }
    double upper(std::size_t i) const
    {
        return bounds == nullptr ? none.hi : perUnit ? bounds[rows + i] : bounds[1];
    }
};

} // namespace qel::calibrate
