#pragma once

// What one read of a problem's features and prior (ColumnSummary) must find,
// by plain scans in row order, for the tests and the fuzzer to hold it to.

#include "RowPasses.h"

#include <cmath>
#include <cstddef>

namespace column_reference {

// A column's range over the rows with prior weight (prior null: every
// row), by a scan in row order that keeps the first of equal values: a zero
// end has the sign of the first zero with weight.
inline qel::ValueRange rowOrderRange(double const* column, double const* prior, std::size_t rows)
{
    qel::ValueRange r;
    for (std::size_t i = 0; i < rows; ++i) {
        if (prior != nullptr && !(prior[i] > 0.0))
            continue;
        if (column[i] < r.lo)
            r.lo = column[i];
        if (column[i] > r.hi)
            r.hi = column[i];
    }
    return r;
}

// The index of the first of values[0 .. count) that is not finite, and
// that is not finite or is below 0; count where there is none.
inline std::size_t firstNonFinite(double const* values, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return i;
    return count;
}

inline std::size_t firstNotWeight(double const* values, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i]) || values[i] < 0.0)
            return i;
    return count;
}

// The largest finite weight above 0, or 0.
inline double largestWeight(double const* values, std::size_t count)
{
    double most = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        if (values[i] > most && std::isfinite(values[i]))
            most = values[i];
    return most;
}

} // namespace column_reference
