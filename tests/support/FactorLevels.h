#pragma once

// A factor's levels as indicator columns, for the tests of a sparse X or F:
// each of n units at one level, the first units at the used levels in turn
// (so that every used level has a unit) and the others drawn among them;
// levels from used on held by no unit.

#include <cstddef>
#include <random>
#include <vector>

namespace factor_levels {

// The levels' columns (n each, column-major) appended to columns.
inline void appendIndicators(std::mt19937_64& random, std::size_t n, std::size_t levels, std::size_t used,
                             std::vector<double>& columns)
{
    std::vector<std::size_t> level(n);
    for (std::size_t i = 0; i < n; ++i)
        level[i] = i < used ? i : random() % used;
    for (std::size_t l = 0; l < levels; ++l)
        for (std::size_t i = 0; i < n; ++i)
            columns.push_back(level[i] == l ? 1.0 : 0.0);
}

} // namespace factor_levels
