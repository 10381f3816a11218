#pragma once

// What the answers of a call depend on in its values alone, found in one
// pass and shared by all of its targets.

#include "ThreadTeam.h"

#include <cmath>
#include <cstddef>

namespace qel {

struct ValueSummary {
    double hi = NAN;          // the largest value, the earliest of ties; NaN for none
    double lo = NAN;          // the smallest
    bool hasNan = false;
    bool hasInfinity = false;

    bool allFinite() const { return !hasNan && !hasInfinity; }
};

// hi and lo as RealMatrix::max and min find them: only a strictly greater
// (smaller) value replaces the first, so a NaN in front stays. In pieces,
// between which the call's interrupt check is asked.
inline ValueSummary summarise(double const* x, std::size_t n)
{
    ValueSummary s;
    if (n == 0)
        return s;
    s.hi = x[0];
    s.lo = x[0];
    inPieces(n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if (x[i] > s.hi)
                s.hi = x[i];
            if (s.lo > x[i])
                s.lo = x[i];
            s.hasNan = s.hasNan || std::isnan(x[i]);
            s.hasInfinity = s.hasInfinity || std::isinf(x[i]);
        }
    });
    return s;
}

} // namespace qel
