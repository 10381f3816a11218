/*
 * Settles at construction whether F is read as full columns or as compressed ones, then maps a
 * value's position back to its row and column in the problem's shape.
 */
#include "MaxentFeatures.h"

#include "SparseFeatures.h"

namespace qel {

MaxentFeatures::MaxentFeatures(mxArray const* f, std::size_t rows, std::size_t cols) : rows_(rows)
{
    if (!mxIsSparse(f)) {
        dense_.emplace(f);
        full_ = dense_->data();
        count_ = rows * cols;
        return;
    }
    input_.emplace(f);
    sparse_ = input_->view();
    transposed_ = mxGetM(f) != rows;
    if (transposed_) {
        // 1 x rows: each entry's column is its row of the one feature.
        rowIndices_.resize(input_->entries());
        for (std::size_t p = 0; p < rowIndices_.size(); ++p)
            rowIndices_[p] = input_->columnOf(p);
        starts_ = {0, input_->entries()};
        sparse_.rowIndices = rowIndices_.data();
        sparse_.columnStarts = starts_.data();
    }
    // The copy is built from sparse_, so a row vector's replaced indices and column starts must
    // already be in place.
    if (sparseSolvedInFull(rows, cols)) {
        copy_ = calibrate::fullColumns(sparse_, rows, cols);
        full_ = copy_.data();
        count_ = rows * cols;
    } else {
        count_ = input_->entries();
    }
}

std::size_t MaxentFeatures::rowOf(std::size_t p) const
{
    // With 5 rows, position 7 is row 2 of column 1, from zero; a sparse input copied in full
    // counts its zeros too.
    if (full_)
        return p % rows_;
    return transposed_ ? rowIndices_[p] : input_->rowOf(p);
}

std::size_t MaxentFeatures::columnOf(std::size_t p) const
{
    if (full_)
        return p / rows_;
    return transposed_ ? 0 : input_->columnOf(p);
}

} // namespace qel
