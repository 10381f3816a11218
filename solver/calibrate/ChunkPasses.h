#pragma once

// The threaded pass over the rows that every distance shares: fixed chunks
// of rows, each with its own partial sums in the lanes' fixed order, done on
// the call's team where the rows are many enough, and combined on the
// calling thread in chunk order. The chunks depend on the row count alone,
// so no bit depends on the thread count.

#include "CompensatedSum.h"
#include "ThreadTeam.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace qel::calibrate {

constexpr std::size_t chunkRows = 1024;

inline std::size_t chunkCount(std::size_t rows) { return (rows + chunkRows - 1) / chunkRows; }

// work(chunk, begin, end, partial) for every chunk, partial its own stride
// doubles (zeroed); returns the partials combined in chunk order.
template <class Work>
std::vector<double> chunkSums(std::size_t rows, std::size_t stride, ThreadTeam& team, Work const& work)
{
    std::size_t const chunks = chunkCount(rows);
    std::vector<double> partials(chunks * stride, 0.0);
    team.checkInterrupt();
    team.forEachOf(rows, chunks, [&](std::size_t c) {
        std::size_t const begin = c * chunkRows;
        work(c, begin, std::min(rows, begin + chunkRows), &partials[c * stride]);
    });
    std::vector<CompensatedSum> sums(stride);
    for (std::size_t c = 0; c < chunks; ++c)
        for (std::size_t s = 0; s < stride; ++s)
            sums[s].add(partials[c * stride + s]);
    std::vector<double> out(stride);
    for (std::size_t s = 0; s < stride; ++s)
        out[s] = sums[s].value();
    return out;
}

} // namespace qel::calibrate
