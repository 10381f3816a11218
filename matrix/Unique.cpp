// Distinct values, ascending, as one column.

#include "RealMatrix.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qel {

// The result is the one an ordered set under < would hold after taking the
// elements in storage order, each kept only when no held value is
// equivalent (neither less than the other) to it:
// - a NaN is equivalent to every value, so a NaN met first holds the set
//   alone, and a later NaN is equivalent to what is held and is dropped;
// - -0.0 and +0.0 are equivalent: the zero met first is the one kept;
// - any other equivalent values are equal and carry the same bits.
// Sorting a copy gives that set in O(n log n) with one flat array, which
// runs several times faster than a node-based tree for large inputs.
void RealMatrix::unique(RealMatrix& out) const
{
    std::vector<double> values;
    if (!elements.empty() && std::isnan(elements[0])) {
        values.push_back(elements[0]);
    } else {
        values.reserve(elements.size());
        bool zeroSeen = false;
        double firstZero = +0.0;
        for (double e : elements) {
            if (std::isnan(e))
                continue;
            if (e == 0.0 && !zeroSeen) {
                zeroSeen = true;
                firstZero = e;
            }
            values.push_back(e);
        }
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        // Sorting does not keep the storage order of -0.0 and +0.0.
        if (zeroSeen)
            *std::lower_bound(values.begin(), values.end(), 0.0) = firstZero;
    }

    // The source is fully read; out (which may be *this) changes only now,
    // its storage first so that a failed allocation leaves it as it was.
    out.elements.assign(values.begin(), values.end());
    out.rows = static_cast<std::uint32_t>(values.size());
    out.cols = 1;
}

} // namespace qel
