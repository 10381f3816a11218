#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace qel::detail {

// rows * cols, refused when it does not fit in 32 bits: every index of a
// matrix is 32-bit arithmetic, and a wrapped count would alias elements.
inline std::size_t checkedElementCount(std::uint32_t rows, std::uint32_t cols)
{
    std::uint64_t const count = static_cast<std::uint64_t>(rows) * cols;
    if (count > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("qel::RealMatrix: element count does not fit in 32 bits");
    return static_cast<std::size_t>(count);
}

} // namespace qel::detail
