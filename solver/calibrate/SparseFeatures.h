#pragma once

// A sparse X as the sparse path of calibration reads it: the caller's
// compressed columns in place, each column seen in its power-of-two unit,
// and a row-major copy of the pattern made once (each entry's column, and
// its value only where some entry in its unit is not 1), so that X v is a
// pass over rows and X' y one over columns, each in time proportional to
// the entries and shared by the team without a sum that depends on the
// thread count: a row's products are added in column order, a column's in
// row order, each by one thread. A column of ones may lead the caller's
// columns without being stored (maxentWeights' normalisation, as the
// constant column of a raking): its entries are numbered first, one a row.

#include "CalibrateWeights.h"
#include "ChunkPasses.h"
#include "CompensatedSum.h"
#include "ThreadTeam.h"

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace qel::calibrate {

class SparseFeatures {
public:
    // x of cols columns, or of cols - 1 after a leading column of ones;
    // unit: a power of two a column; rows with design weight or not, alike.
    // The copy is made in part on the team.
    SparseFeatures(CalibrationSparseX const& x, std::size_t rows, std::size_t cols, std::vector<double> unit,
                   ThreadTeam& team, bool leadingOnes = false);

    std::size_t rows() const { return rows_; }
    std::size_t cols() const { return cols_; }
    std::size_t entries() const { return lead_ + x_.columnStarts[cols_ - ones_]; }
    double unit(std::size_t k) const { return unit_[k]; }

    // Column k's entries [begin, end): the leading ones' one a row (in
    // arrays of their own), a caller's column's those of the caller's
    // arrays; entry p's row, its value as the caller has it, and in the
    // column's unit. Asked by column, whose arrays a loop over its entries
    // then reads as they are (the choice of arrays does not depend on p).
    std::size_t columnBegin(std::size_t k) const { return k < ones_ ? 0 : x_.columnStarts[k - ones_]; }
    std::size_t columnEnd(std::size_t k) const { return k < ones_ ? rows_ : x_.columnStarts[k + 1 - ones_]; }
    std::size_t rowOf(std::size_t k, std::size_t p) const { return (k < ones_ ? onesRows_.data() : x_.rowIndices)[p]; }
    double callerValueOf(std::size_t k, std::size_t p) const
    {
        return (k < ones_ ? onesValues_.data() : x_.values)[p];
    }
    double valueOf(std::size_t k, std::size_t p) const { return callerValueOf(k, p) * unit_[k]; }

    // The columns in full, column-major, as the caller has them: the copy
    // that a few columns are solved over, as a full X is.
    std::vector<double> full() const;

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

    // For every column k, term(k, row, value) summed over its entries in
    // row order, value in the column's unit; compensated where asked (the
    // totals, whose misses decide the verdict). A caller's column's loop
    // reads the caller's arrays straight.
    template <class Term>
    std::vector<double> columnSums(ThreadTeam& team, bool compensated, Term const& term) const
    {
        std::vector<double> out(cols_, 0.0);
        if (ones_ != 0)
            out[0] = onesSum(team, compensated, term);
        forEachColumn(team, [&](std::size_t k) {
            if (k < ones_)
                return; // summed above
            std::size_t const from = columnBegin(k), to = columnEnd(k);
            std::size_t const* const rows = x_.rowIndices;
            double const* const values = x_.values;
            double const unit = unit_[k];
            if (compensated) {
                CompensatedSum sum;
                for (std::size_t p = from; p < to; ++p)
                    sum.add(term(k, rows[p], values[p] * unit));
                out[k] = sum.value();
            } else {
                double sum = 0.0;
                for (std::size_t p = from; p < to; ++p)
                    sum += term(k, rows[p], values[p] * unit);
                out[k] = sum;
            }
        });
        return out;
    }

    // X' y: y one value a row.
    std::vector<double> transposeTimes(double const* y, ThreadTeam& team, bool compensated) const
    {
        return columnSums(team, compensated, [&](std::size_t, std::size_t row, double x) { return x * y[row]; });
    }

private:
    // The leading ones' sum, a column of every row: in fixed pieces of rows
    // on the team, combined in piece order, so that one column of n entries
    // is not one thread's.
    template <class Term>
    double onesSum(ThreadTeam& team, bool compensated, Term const& term) const
    {
        std::size_t const pieces = (rows_ + onesPiece - 1) / onesPiece;
        double const unit = unit_[0];
        std::vector<double> sum(pieces, 0.0);
        team.forEachOf(rows_, pieces, [&](std::size_t c) {
            std::size_t const from = c * onesPiece, to = std::min(rows_, from + onesPiece);
            CompensatedSum part;
            double plain = 0.0;
            for (std::size_t p = from; p < to; ++p) {
                if (compensated)
                    part.add(term(0, p, unit));
                else
                    plain += term(0, p, unit);
            }
            sum[c] = compensated ? part.value() : plain;
        });
        CompensatedSum total;
        double plain = 0.0;
        for (std::size_t c = 0; c < pieces; ++c) {
            if (compensated)
                total.add(sum[c]);
            else
                plain += sum[c];
        }
        return compensated ? total.value() : plain;
    }

    static constexpr std::size_t onesPiece = 16384;

    CalibrationSparseX x_;
    std::size_t rows_;
    std::size_t cols_;
    std::size_t ones_; // 1 with a leading column of ones, else 0
    std::size_t lead_; // its entries: rows, or 0
    std::vector<std::size_t> onesRows_; // its rows, 0 to rows - 1, and values, 1
    std::vector<double> onesValues_;
    std::vector<double> unit_;
    std::vector<std::size_t> rowStart_;     // rows + 1
    std::vector<std::uint32_t> rowColumn_;  // an entry's column, row by row
    std::vector<double> rowValue_;          // its value in its unit; empty where every one is 1
    std::vector<std::size_t> blocks_;       // the columns' blocks of the column passes: starts, then cols
};

// Each column's unit, a power of two near its largest magnitude over the
// rows where weight > 0 (1 for a column of zeros there), so that an
// indicator is 1; with a leading column of ones, as the constructor takes it.
std::vector<double> columnUnits(CalibrationSparseX const& x, std::size_t cols, bool leadingOnes,
                                double const* weight);

// The columns of a sparse X in full, column-major: the copy that a few
// columns are solved over, as a full X is.
std::vector<double> fullColumns(CalibrationSparseX const& x, std::size_t rows, std::size_t cols);

} // namespace qel::calibrate
