#pragma once

// Scans of an input's values for the first that a solve cannot take, a
// block at a time without a branch per value: what the gateways check, and
// what the one read of the features and the prior (ColumnSummary.h) asks of
// each piece.

#include <cstddef>

namespace qel {

// The index of the first of values[0 .. count) that is NaN or infinite, or
// count when all are finite.
std::size_t firstNonFinite(double const* values, std::size_t count);

// The index of the first value that is NaN, infinite or below 0 (-0 is
// not), or count: a prior's weights in one scan.
std::size_t firstNotWeight(double const* values, std::size_t count);

// Whether one of the finite values is above 0.
bool anyPositive(double const* values, std::size_t count);

} // namespace qel
