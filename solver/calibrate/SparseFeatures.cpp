#include "SparseFeatures.h"

#include <limits>
#include <stdexcept>
#include <utility>

namespace qel::calibrate {

namespace {

// Entries of a block of the column passes, at least: enough work to hand
// to a thread, few enough blocks to balance them.
constexpr std::size_t blockEntries = 16384;

} // namespace

SparseFeatures::SparseFeatures(CalibrationSparseX const& x, std::size_t rows, std::size_t cols,
                               std::vector<double> unit)
    : x_(x), rows_(rows), cols_(cols), unit_(std::move(unit))
{
    if (cols > std::numeric_limits<std::uint32_t>::max())
        throw std::invalid_argument("a sparse X has at most 2^32 - 1 columns");
    std::size_t const n = entries();
    rowStart_.assign(rows + 1, 0);
    for (std::size_t p = 0; p < n; ++p)
        ++rowStart_[x.rowIndices[p] + 1];
    for (std::size_t i = 0; i < rows; ++i)
        rowStart_[i + 1] += rowStart_[i];
    bool ones = true;
    for (std::size_t k = 0; k < cols && ones; ++k)
        for (std::size_t p = columnBegin(k); p < columnEnd(k) && ones; ++p)
            ones = valueOf(k, p) == 1.0;
    rowColumn_.resize(n);
    if (!ones)
        rowValue_.resize(n);
    std::vector<std::size_t> next(rowStart_.begin(), rowStart_.end() - 1);
    for (std::size_t k = 0; k < cols; ++k)
        for (std::size_t p = columnBegin(k); p < columnEnd(k); ++p) {
            std::size_t const at = next[rowOf(p)]++;
            rowColumn_[at] = static_cast<std::uint32_t>(k);
            if (!ones)
                rowValue_[at] = valueOf(k, p);
        }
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

std::vector<double> fullColumns(CalibrationSparseX const& x, std::size_t rows, std::size_t cols)
{
    std::vector<double> full(rows * cols, 0.0);
    for (std::size_t k = 0; k < cols; ++k)
        for (std::size_t p = x.columnStarts[k]; p < x.columnStarts[k + 1]; ++p)
            full[k * rows + x.rowIndices[p]] = x.values[p];
    return full;
}

} // namespace qel::calibrate
