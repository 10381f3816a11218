#include "SparseFeatures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace qel::calibrate {

namespace {

// Entries of a block of the column passes, at least: enough work to hand
// to a thread, few enough blocks to balance them.
constexpr std::size_t blockEntries = 16384;
// Rows of a block of the row-major copy's second step: the offset of a row
// in its block fits 16 bits.
constexpr std::size_t blockRows = 16384;

} // namespace

SparseFeatures::SparseFeatures(CalibrationSparseX const& x, std::size_t rows, std::size_t cols,
                               std::vector<double> unit, ThreadTeam& team, bool leadingOnes)
    : x_(x), rows_(rows), cols_(cols), ones_(leadingOnes ? 1 : 0), lead_(leadingOnes ? rows : 0),
      unit_(std::move(unit))
{
    if (leadingOnes) {
        onesRows_.resize(rows);
        for (std::size_t i = 0; i < rows; ++i)
            onesRows_[i] = i;
        onesValues_.assign(rows, 1.0);
    }
    if (static_cast<std::uint64_t>(cols) > std::numeric_limits<std::uint32_t>::max())
        throw std::invalid_argument("a sparse X has at most 2^32 - 1 columns");
    std::size_t const n = entries();
    rowStart_.assign(rows + 1, 0);
    for (std::size_t k = 0; k < cols; ++k)
        for (std::size_t p = columnBegin(k); p < columnEnd(k); ++p)
            ++rowStart_[rowOf(k, p) + 1];
    for (std::size_t i = 0; i < rows; ++i)
        rowStart_[i + 1] += rowStart_[i];
    bool ones = true;
    for (std::size_t k = 0; k < cols && ones; ++k)
        for (std::size_t p = columnBegin(k); p < columnEnd(k) && ones; ++p)
            ones = valueOf(k, p) == 1.0;
    // In two steps, as a scatter straight into the rows costs a miss of
    // the caches (and of the address translations) an entry: the entries
    // in column order into the blocks of rows they fall in, each block's
    // stream written in order; then each block's entries into its rows,
    // the blocks on the team, each within its own few hundred kilobytes.
    // Either way every row's entries end in column order.
    std::size_t const blocks = (rows + blockRows - 1) / blockRows;
    std::vector<std::size_t> fill(blocks);
    for (std::size_t b = 0; b < blocks; ++b)
        fill[b] = rowStart_[b * blockRows];
    std::vector<std::uint32_t> column(n);
    std::vector<std::uint16_t> offset(n);
    std::vector<double> value(ones ? 0 : n);
    for (std::size_t k = 0; k < cols; ++k)
        for (std::size_t p = columnBegin(k); p < columnEnd(k); ++p) {
            std::size_t const r = rowOf(k, p);
            std::size_t const at = fill[r / blockRows]++;
            column[at] = static_cast<std::uint32_t>(k);
            offset[at] = static_cast<std::uint16_t>(r % blockRows);
            if (!ones)
                value[at] = valueOf(k, p);
        }
    rowColumn_.resize(n);
    if (!ones)
        rowValue_.resize(n);
    team.checkInterrupt();
    team.forEachOf(n, blocks, [&](std::size_t b) {
        std::size_t const first = b * blockRows, last = std::min(rows, first + blockRows);
        std::vector<std::size_t> next(rowStart_.begin() + first, rowStart_.begin() + last);
        for (std::size_t e = rowStart_[first]; e < rowStart_[last]; ++e) {
            std::size_t const at = next[offset[e]]++;
            rowColumn_[at] = column[e];
            if (!ones)
                rowValue_[at] = value[e];
        }
    });
    blocks_.push_back(0);
    std::size_t held = 0;
    for (std::size_t k = 0; k < cols; ++k) {
        held += columnEnd(k) - columnBegin(k) + 1;
        if (held >= blockEntries) {
            blocks_.push_back(k + 1);
            held = 0;
        }
    }
    if (blocks_.back() != cols)
        blocks_.push_back(cols);
}

std::vector<double> columnUnits(CalibrationSparseX const& x, std::size_t cols, bool leadingOnes,
                                double const* weight)
{
    std::vector<double> unit(cols, 1.0);
    for (std::size_t k = leadingOnes ? 1 : 0; k < cols; ++k) {
        std::size_t const c = leadingOnes ? k - 1 : k;
        double most = 0.0;
        for (std::size_t p = x.columnStarts[c]; p < x.columnStarts[c + 1]; ++p)
            if (weight[x.rowIndices[p]] > 0.0)
                most = std::fmax(most, std::fabs(x.values[p]));
        unit[k] = most > 0.0 ? std::ldexp(1.0, -std::ilogb(most)) : 1.0;
    }
    return unit;
}

std::vector<double> SparseFeatures::full() const
{
    std::vector<double> out(rows_ * cols_, 0.0);
    for (std::size_t k = 0; k < cols_; ++k)
        for (std::size_t p = columnBegin(k); p < columnEnd(k); ++p)
            out[k * rows_ + rowOf(k, p)] = callerValueOf(k, p);
    return out;
}

std::vector<double> fullColumns(CalibrationSparseX const& x, std::size_t rows, std::size_t cols)
{
    std::vector<double> full(rows * cols, 0.0);
    for (std::size_t k = 0; k < cols; ++k)
        for (std::size_t p = x.columnStarts[k]; p < x.columnStarts[k + 1]; ++p)
            full[k * rows + x.rowIndices[p]] = x.values[p];
    return full;
}

} // namespace qel::calibrate
