#pragma once

// maxentWeights' F as the solvers take it: a full F's values (DoubleValues:
// in place where it is double), or a sparse one's compressed columns in
// place (SparseInput), copied out in full where calibrateWeights would solve
// it in full (sparseSolvedInFull), so that the full path solves it to the
// bits of the full F. A row vector of one target stands for one feature
// over its elements, seen as a column either way.

#include "mex.h"

#include "CalibrateWeights.h"
#include "CallChecks.h"
#include "SparseInput.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace qel {

class MaxentFeatures {
public:
    // f full or sparse, of class double (real) or logical; rows x cols the
    // problem's (cols 1 where a row vector stands for one feature).
    MaxentFeatures(mxArray const* f, std::size_t rows, std::size_t cols);

    // F in full, column-major: null for a sparse F beyond the full copy.
    double const* full() const { return full_; }
    // That sparse F, rows x cols, else null.
    CalibrationSparseX const* sparse() const { return full_ ? nullptr : &sparse_; }

    // The values that are checked to be finite, in column-major order of
    // the problem's F (a sparse one's stored ones), and where value p is.
    double const* values() const { return full_ ? full_ : sparse_.values; }
    std::size_t count() const { return count_; }
    std::size_t rowOf(std::size_t p) const;
    std::size_t columnOf(std::size_t p) const;

private:
    std::size_t rows_;
    std::size_t count_;
    std::optional<DoubleValues> dense_;
    std::optional<SparseInput> input_;
    bool transposed_ = false; // a sparse row vector, seen as a column
    std::vector<double> copy_;
    std::vector<std::size_t> rowIndices_, starts_;
    CalibrationSparseX sparse_;
    double const* full_ = nullptr;
};

} // namespace qel
