#pragma once

// What a weighting costs against its prior: KL(p || q), q the prior
// normalised, from the solve's own numbers. On the rows with weight
// log(p_i / q_i) = mu . d_i - log Z + log sum q, so the sum over p is
// mu . (the means of d under p) - log Z + log sum q: no pass of logarithms.

#include "ThreadTeam.h"

#include <cstddef>
#include <vector>

namespace qel::maxent {

// The prior's total (null: every row 1) and its rows with weight, summed in
// pieces of rows over the team, combined in piece order.
struct PriorMass {
    double total = 0.0;
    std::size_t carrying = 0;
};

PriorMass priorMass(double const* prior, std::size_t n, ThreadTeam& team);

// mu and means over the same columns (the centred coordinates);
// logNormaliser log sum q_i exp(mu . d_i), q as priorMass summed it. At
// least 0: rounding of the three terms can leave a hair below.
double relativeEntropy(std::vector<double> const& mu, std::vector<double> const& means, double logNormaliser,
                       PriorMass const& mass);

} // namespace qel::maxent
