#pragma once

// A sparse X as the sparse path of calibration reads it: the caller's
// compressed columns in place, each column seen in its power-of-two unit,
// and a row-major copy of the pattern made once (each entry's column, and
// its value only where some entry in its unit is not 1), so that X v is a
// pass over rows and X' y one over columns, each in time proportional to
// the entries and shared by the team without a sum that depends on the
// thread count: a row's products are added in column order, a column's in
// row order, each by one thread.

#include "CalibrateWeights.h"
#include "ChunkPasses.h"
#include "CompensatedSum.h"
#include "ThreadTeam.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel::calibrate {

class SparseFeatures {
public:
    // unit: a power of two a column; rows with design weight or not, alike.
    // The copy is made in part on the team.
    SparseFeatures(CalibrationSparseX const& x, std::size_t rows, std::size_t cols, std::vector<double> unit,
                   ThreadTeam& team);

    std::size_t rows() const { return rows_; }
    std::size_t cols() const { return cols_; }
    std::size_t entries() const { return x_.columnStarts[cols_]; }
    double unit(std::size_t k) const { return unit_[k]; }

    // Column k's entries [begin, end) of the caller's arrays; entry p's row
    // and value in the column's unit.
    std::size_t columnBegin(std::size_t k) const { return x_.columnStarts[k]; }
    std::size_t columnEnd(std::size_t k) const { return x_.columnStarts[k + 1]; }
    std::size_t rowOf(std::size_t p) const { return x_.rowIndices[p]; }
    double valueOf(std::size_t k, std::size_t p) const { return x_.values[p] * unit_[k]; }

    // out[i - begin] = x_i . v for the rows [begin, end), v in the units,
    // each row's products added in column order in Real.
    template <class Real = double>
    void rowProducts(double const* v, std::size_t begin, std::size_t end, Real* out) const
    {
        for (std::size_t i = begin; i < end; ++i) {
            Real sum = 0.0;
            std::size_t const from = rowStart_[i], to = rowStart_[i + 1];
            if (rowValue_.empty())
                for (std::size_t p = from; p < to; ++p)
                    sum += v[rowColumn_[p]];
            else
                for (std::size_t p = from; p < to; ++p)
                    sum += static_cast<Real>(rowValue_[p]) * v[rowColumn_[p]];
            out[i - begin] = sum;
        }
    }

    // f(k) for every column, shared by the team in blocks of columns fixed
    // by the pattern alone, each column on one thread.
    template <class F>
    void forEachColumn(ThreadTeam& team, F const& f) const
    {
        team.checkInterrupt();
        team.forEachOf(entries(), blocks_.size() - 1, [&](std::size_t b) {
            for (std::size_t k = blocks_[b]; k < blocks_[b + 1]; ++k)
                f(k);
        });
    }

    // For every column k, term(k, p) summed over its entries p in row
    // order; compensated where asked (the totals, whose misses decide the
    // verdict).
    template <class Term>
    std::vector<double> columnSums(ThreadTeam& team, bool compensated, Term const& term) const
    {
        std::vector<double> out(cols_, 0.0);
        forEachColumn(team, [&](std::size_t k) {
            std::size_t const from = columnBegin(k), to = columnEnd(k);
            if (compensated) {
                CompensatedSum sum;
                for (std::size_t p = from; p < to; ++p)
                    sum.add(term(k, p));
                out[k] = sum.value();
            } else {
                double sum = 0.0;
                for (std::size_t p = from; p < to; ++p)
                    sum += term(k, p);
                out[k] = sum;
            }
        });
        return out;
    }

    // X' y: y one value a row.
    std::vector<double> transposeTimes(double const* y, ThreadTeam& team, bool compensated) const
    {
        return columnSums(team, compensated, [&](std::size_t k, std::size_t p) { return valueOf(k, p) * y[rowOf(p)]; });
    }

private:
    CalibrationSparseX x_;
    std::size_t rows_;
    std::size_t cols_;
    std::vector<double> unit_;
    std::vector<std::size_t> rowStart_;     // rows + 1
    std::vector<std::uint32_t> rowColumn_;  // an entry's column, row by row
    std::vector<double> rowValue_;          // its value in its unit; empty where every one is 1
    std::vector<std::size_t> blocks_;       // the columns' blocks of the column passes: starts, then cols
};

// The columns of a sparse X in full, column-major: the copy that a few
// columns are solved over, as a full X is.
std::vector<double> fullColumns(CalibrationSparseX const& x, std::size_t rows, std::size_t cols);

} // namespace qel::calibrate
