#pragma once

// Truncated: the linear distance with its bounds required (the name
// calibration software gives range-restricted linear calibration).

#include "Linear.h"

namespace qel::distance {

struct Truncated : Linear {
    static constexpr bool boundsRequired = true;
};

} // namespace qel::distance
