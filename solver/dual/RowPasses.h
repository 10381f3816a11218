#pragma once

// The passes over the caller's rows besides the dual's evaluations: a
// column's range over the rows with weight, before a solve, and what the
// returned weights meet, after it. Each runs in pieces of rows over the team
// and combines them in piece order, so no bit depends on the thread count.

#include "DualProblem.h"
#include "ThreadTeam.h"

#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

namespace qel {

struct ValueRange {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
};

// Rows per piece of a pass.
constexpr std::size_t pieceRows = 4096;

// The least and largest of column[0 .. n) over the rows that prior (null:
// every row) gives weight, with the bits of fmin and fmax taken in row
// order (of 0 and -0, the first).
ValueRange columnRange(double const* column, double const* prior, std::size_t n, ThreadTeam& team);

// A piece's share of a column's range: the extremes over its m rows with
// weight, and where one of them is a zero, the first zero among those rows
// (NaN where that is not needed or there is none).
struct PieceRange {
    ValueRange range;
    double zero = std::numeric_limits<double>::quiet_NaN();
};

PieceRange pieceRange(double const* column, double const* prior, std::size_t m);

// The column's range from its count pieces' shares, in order: columnRange's
// bits.
ValueRange combinedRange(PieceRange const* pieces, std::size_t count);

// The prior's weights scaled by 2^-e, e the exponent of the largest (its
// ilogb), so that the largest is in [1, 2): every sum of them is then as
// far from overflow and underflow as it can be, and a prior times a power
// of two gives the same weights to the bit. lost counts the positive
// weights that the scale takes to 0 (a prior spanning more than double's
// range); exponent is e.
struct ScaledPrior {
    // Null when e is 0: the prior as it is. Not filled before the pass
    // writes it, so that its pages are first touched by the team's threads.
    std::unique_ptr<double[]> weights;
    int exponent = 0;
    std::size_t lost = 0;

    // The weights a solve takes: these, or the prior where it is not scaled.
    double const* weightsOf(double const* prior) const { return weights ? weights.get() : prior; }
};

ScaledPrior scaledPrior(double const* prior, std::size_t n, ThreadTeam& team);
// The same, where the largest weight is known (0 where none is positive).
ScaledPrior scaledPrior(double const* prior, std::size_t n, double largest, ThreadTeam& team);

// What weights over the rows of an unmapped problem meet: sum p_i d_if for
// each feature f (the gradient, in centred units), sum p_i^2, and how many
// rows that carry weight have none.
struct WeightMeasures {
    std::vector<double> means;
    double squares = 0.0;
    std::size_t zeros = 0; // weights exactly 0 on rows that carry weight
};

WeightMeasures measureWeights(DualProblem const& problem, double const* weights, ThreadTeam& team);

} // namespace qel
