#pragma once

// A sparse input as the solvers take it, in compressed columns: read in
// place where the host keeps its indices as std::size_t and its values as
// doubles, else copied (a logical one's values as 1, indices of another
// type as std::size_t), so that a host's index type is no concern of the
// solvers.

#include "mex.h"

#include "CalibrateWeights.h"

#include <cstddef>
#include <vector>

namespace qel {

class SparseInput {
public:
    // input sparse, of class double (real) or logical.
    explicit SparseInput(mxArray const* input);
    CalibrationSparseX const& view() const { return view_; }
    std::size_t entries() const { return entries_; }
    // The row and the column of stored element p.
    std::size_t rowOf(std::size_t p) const { return view_.rowIndices[p]; }
    std::size_t columnOf(std::size_t p) const;

private:
    std::size_t cols_;
    std::size_t entries_;
    std::vector<double> values_;
    std::vector<std::size_t> rows_;
    std::vector<std::size_t> starts_;
    CalibrationSparseX view_;
};

} // namespace qel
