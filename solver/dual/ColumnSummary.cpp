#include "ColumnSummary.h"

#include "DualSumKernels.h"
#include "ValueScans.h"

#include <algorithm>
#include <cmath>

namespace qel {

bool ColumnSummary::sound() const
{
    std::size_t const weights = rows * priorColumns;
    return nonFiniteFeature == rows * cols && notWeight == weights &&
           std::all_of(largest.begin(), largest.end(), [](double v) { return v > 0.0; });
}

ColumnSummary summariseColumns(double const* features, std::size_t rows, std::size_t cols, double const* prior,
                               std::size_t priorColumns, ThreadTeam& team)
{
    ColumnSummary summary;
    summary.rows = rows;
    summary.cols = cols;
    summary.priorColumns = prior == nullptr ? 0 : priorColumns;
    std::size_t const weightings = std::max<std::size_t>(summary.priorColumns, 1); // the ranges' sets
    std::size_t const values = rows * cols;
    std::size_t const weights = rows * summary.priorColumns;
    std::size_t const pieces = (rows + pieceRows - 1) / pieceRows;

    // A unit of work is one piece of rows under one prior column: the
    // piece's features, scanned for values that are not finite under the
    // first column only, and their extremes over the column's rows with
    // weight; the column's piece, scanned for weights that are not.
    std::vector<PieceRange> shares(weightings * cols * pieces); // (s, k)'s piece p at (s * cols + k) * pieces + p
    std::vector<std::size_t> nonFinite(pieces, values);
    std::vector<std::size_t> notWeight(pieces * weightings, weights);
    std::vector<std::size_t> nonFiniteWeight(pieces * weightings, weights);
    std::vector<double> largest(pieces * weightings, 0.0);
    detail::DualSumKernels const& kernels = detail::activeDualSums();
    auto const work = [&](std::size_t unit) {
        std::size_t const p = unit / weightings;
        std::size_t const s = unit % weightings;
        std::size_t const begin = p * pieceRows;
        std::size_t const m = std::min(rows, begin + pieceRows) - begin;
        double const* const q = prior == nullptr ? nullptr : prior + s * rows + begin;
        for (std::size_t k = 0; k < cols; ++k) {
            double const* const column = features + k * rows + begin;
            if (s == 0 && nonFinite[p] == values)
                if (std::size_t const bad = firstNonFinite(column, m); bad < m)
                    nonFinite[p] = k * rows + begin + bad;
            shares[(s * cols + k) * pieces + p] = pieceRange(column, q, m);
        }
        if (q == nullptr)
            return;
        if (std::size_t const bad = firstNotWeight(q, m); bad < m) {
            notWeight[unit] = s * rows + begin + bad;
            if (std::size_t const worse = firstNonFinite(q + bad, m - bad); worse < m - bad)
                nonFiniteWeight[unit] = s * rows + begin + bad + worse;
        }
        double top = -HUGE_VAL;
        double least = HUGE_VAL;
        kernels.extremes(q, q, m, &top, &least); // the largest positive weight
        largest[unit] = top > 0.0 ? top : 0.0;
    };
    // Shared by the threads as a pass over as many rows as it reads values.
    team.forEachOf(values + weights, pieces * weightings, work);

    summary.nonFiniteFeature = values;
    for (std::size_t bad : nonFinite)
        summary.nonFiniteFeature = std::min(summary.nonFiniteFeature, bad);
    summary.notWeight = weights;
    summary.nonFiniteWeight = weights;
    for (std::size_t u = 0; u < pieces * weightings; ++u) {
        summary.notWeight = std::min(summary.notWeight, notWeight[u]);
        summary.nonFiniteWeight = std::min(summary.nonFiniteWeight, nonFiniteWeight[u]);
    }
    summary.ranges.resize(weightings * cols);
    for (std::size_t r = 0; r < weightings * cols; ++r)
        summary.ranges[r] = combinedRange(shares.data() + r * pieces, pieces);
    if (prior != nullptr) {
        summary.largest.assign(priorColumns, 0.0);
        for (std::size_t p = 0; p < pieces; ++p)
            for (std::size_t s = 0; s < priorColumns; ++s)
                summary.largest[s] = std::max(summary.largest[s], largest[p * weightings + s]);
    }
    return summary;
}

} // namespace qel
