#pragma once

// The fixed order of the library's sums over a chunk of rows: four lanes,
// lane j taking the rows i = j (mod 4) below m rounded down to a multiple
// of 4 in increasing i, then the j-th row left over; the lanes combined as
// (lane 0 + lane 1) + (lane 2 + lane 3). A sum taken in this order has the
// same bits whichever loop or vector kernel takes it, and the processor can
// run its four chains side by side. (The AVX2 kernels keep the order in
// their own file: a file built with -mavx2 must not instantiate these.)

#include <cstddef>

namespace qel::lanes {

// row(i, j) for every i < m, j its lane, in the order above.
template <class Row>
inline void forEachInLanes(std::size_t m, Row&& row)
{
    std::size_t i = 0;
    for (; i + 4 <= m; i += 4)
        for (std::size_t j = 0; j < 4; ++j)
            row(i + j, j);
    for (std::size_t j = 0; i < m; ++i, ++j)
        row(i, j);
}

inline double combined(double const* lane)
{
    return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}

// The sum of term(i), i < m, in that order, each lane from +0.0.
template <class Term>
inline double laneSum(std::size_t m, Term const& term)
{
    double lane[4] = {0.0, 0.0, 0.0, 0.0};
    forEachInLanes(m, [&](std::size_t i, std::size_t j) { lane[j] += term(i); });
    return combined(lane);
}

} // namespace qel::lanes
