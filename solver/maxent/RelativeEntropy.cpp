/*
 * Totals a prior in pieces shared over the team, then combines that total with a solve's
 * multipliers, means and normaliser into a divergence, without visiting the rows again.
 */
#include "RelativeEntropy.h"

#include "CompensatedSum.h"

#include <algorithm>
#include <cmath>

namespace qel::maxent {

namespace {
// Piece bounds depend on n alone, so the total's rounding does not change with the number of
// threads.
constexpr std::size_t pieceRows = 4096;
}

PriorMass priorMass(double const* prior, std::size_t n, ThreadTeam& team)
{
    PriorMass mass;
    if (prior == nullptr) {
        mass.total = static_cast<double>(n);
        mass.carrying = n;
        return mass;
    }
    // Rounded up: 5000 rows make 2 pieces, the second of 904 rows.
    std::size_t const pieces = (n + pieceRows - 1) / pieceRows;
    std::vector<double> totals(pieces, 0.0);
    std::vector<std::size_t> counts(pieces, 0);
    team.forEachOf(n, pieces, [&](std::size_t piece) {
        CompensatedSum sum;
        std::size_t const end = std::min(n, (piece + 1) * pieceRows);
        for (std::size_t i = piece * pieceRows; i < end; ++i) {
            sum.add(prior[i]);
            counts[piece] += prior[i] > 0.0 ? 1 : 0;
        }
        totals[piece] = sum.value();
    });
    CompensatedSum total;
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        total.add(totals[piece]);
        mass.carrying += counts[piece];
    }
    mass.total = total.value();
    return mass;
}

double relativeEntropy(std::vector<double> const& mu, std::vector<double> const& means, double logNormaliser,
                       PriorMass const& mass)
{
    CompensatedSum sum;
    for (std::size_t a = 0; a < mu.size() && a < means.size(); ++a)
        if (mu[a] != 0.0)
            sum.add(mu[a] * means[a]);
    // With mu all 0, logNormaliser is log(mass.total), and these two terms cancel to 0.
    sum.add(-logNormaliser);
    sum.add(std::log(mass.total));
    return std::fmax(0.0, sum.value());
}

} // namespace qel::maxent
