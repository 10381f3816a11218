#pragma once

// The weighted covariance of the features under the weights a solve
// returns, in the features' units: what a user of the weights needs next
// (the standard errors of weighted means, a penalised fit's next step).

#include "MaxentWeights.h"
#include "ThreadTeam.h"

#include <cstddef>
#include <vector>

namespace qel::maxent {

// cols x cols, column-major: sum_i p_i (f_ij - m_j)(f_ik - m_k), m the
// weighted means; NaN in the rows and columns listed in dropped (and
// everywhere when the weights are NaN). Summed in pieces of rows over the
// team and combined in piece order, so its bits do not depend on the
// thread count.
std::vector<double> weightedCovariance(MaxentProblemView const& problem, double const* weights,
                                       std::vector<std::size_t> const& dropped, ThreadTeam& team);

} // namespace qel::maxent
