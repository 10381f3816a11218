#include "SparseInput.h"

#include <algorithm>
#include <type_traits>

namespace qel {

namespace {

// The host's indices as std::size_t: in place where they are of its size
// (a signed index of a host is never negative), else into copy.
template <class Index>
std::size_t const* indicesOf(Index const* indices, std::size_t count, std::vector<std::size_t>& copy)
{
    if constexpr (sizeof(Index) == sizeof(std::size_t) && std::is_integral_v<Index>) {
        return reinterpret_cast<std::size_t const*>(indices);
    } else {
        copy.assign(indices, indices + count);
        return copy.data();
    }
}

} // namespace

SparseInput::SparseInput(mxArray const* input) : cols_(mxGetN(input))
{
    mwIndex const* const jc = mxGetJc(input);
    view_.columnStarts = indicesOf(jc, cols_ + 1, starts_);
    entries_ = view_.columnStarts[cols_];
    view_.rowIndices = indicesOf(mxGetIr(input), entries_, rows_);
    if (mxIsLogical(input)) {
        mxLogical const* const truths = mxGetLogicals(input);
        values_.resize(entries_);
        for (std::size_t p = 0; p < entries_; ++p)
            values_[p] = truths[p] ? 1.0 : 0.0;
        view_.values = values_.data();
    } else {
        view_.values = mxGetPr(input);
    }
}

std::size_t SparseInput::columnOf(std::size_t p) const
{
    std::size_t const* const starts = view_.columnStarts;
    return static_cast<std::size_t>(std::upper_bound(starts, starts + cols_ + 1, p) - starts) - 1;
}

} // namespace qel
