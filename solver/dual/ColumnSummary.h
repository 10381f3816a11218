#pragma once

// What one read of a problem's features and prior finds before any solve:
// the first value that the checks of the inputs refuse, and what each solve
// starts from, each feature's range over the rows with weight and the
// prior's largest weight. A gateway reads it once for its checks and hands
// it to the solves; a solve without one reads it itself. Each piece of rows
// is read from memory once, its features and prior scanned in the cache,
// the pieces shared by the team and combined in piece order, so no bit
// depends on the thread count.

#include "RowPasses.h"
#include "ThreadTeam.h"

#include <cstddef>
#include <vector>

namespace qel {

struct ColumnSummary {
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::size_t priorColumns = 0; // 0 for the uniform prior
    // Column-major indices: the first feature value that is not finite, and
    // the first prior weight that is not finite or is below 0 (-0 is not),
    // and the first that is not finite; each the count when there is none.
    std::size_t nonFiniteFeature = 0;
    std::size_t notWeight = 0;
    std::size_t nonFiniteWeight = 0;
    // The ranges of prior column s (of the rows, for the uniform prior) at
    // ranges[s * cols + k], as columnRange gives them.
    std::vector<ValueRange> ranges;
    // Each prior column's largest weight, 0 where none is positive.
    std::vector<double> largest;

    // Whether the inputs keep MaxentProblemView's terms: every feature
    // finite, every prior weight finite and not below 0, a positive one in
    // each column.
    bool sound() const;
    // Where a solve against prior column s (0 for the uniform prior) starts.
    ValueRange const* rangesOf(std::size_t s) const { return ranges.data() + s * cols; }
    double largestOf(std::size_t s) const { return largest.empty() ? 0.0 : largest[s]; }
};

// features rows x cols and prior rows x priorColumns (null: uniform),
// column-major, read once.
ColumnSummary summariseColumns(double const* features, std::size_t rows, std::size_t cols, double const* prior,
                               std::size_t priorColumns, ThreadTeam& team);

} // namespace qel
