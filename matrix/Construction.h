#pragma once

// Internal to the matrix library: results whose every element is written
// right after they are made, so their storage is not zero-filled first.

#include "RealMatrix.h"

namespace qel::detail {

struct Construction {
    // rows x cols elements of indeterminate value.
    static RealMatrix uninitialised(std::uint32_t rows, std::uint32_t cols)
    {
        return RealMatrix(RealMatrix::Uninitialised{}, rows, cols);
    }
};

} // namespace qel::detail
