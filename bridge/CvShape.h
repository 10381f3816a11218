#pragma once

// Internal to the OpenCV bridge: which shapes a CvMat can describe.

#include <climits>
#include <cstdint>

namespace qel::detail {

// A CvMat keeps its row and column counts and its row length in bytes as
// int: a shape beyond that cannot be handed to cvCreateMat at all.
inline bool fitsCvMat(std::uint32_t rows, std::uint32_t cols)
{
    return rows <= static_cast<std::uint32_t>(INT_MAX)
        && cols <= static_cast<std::uint32_t>(INT_MAX) / sizeof(double);
}

} // namespace qel::detail
