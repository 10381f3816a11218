#include "CalibrationConflict.h"

#include "ConflictWords.h"

#include <utility>

namespace qel::calibrate {

Conflict conflictOf(CalibrationRows const& rows, WeightBox const& box, std::vector<double> const& totals,
                    std::vector<double> const& size, double share)
{
    std::size_t const K = rows.cols();
    if (K > conflictColumnLimit)
        return Conflict();
    // Only the units with design weight: the others are fixed at 0.
    std::vector<std::size_t> units;
    for (std::size_t i = 0; i < rows.rows; ++i)
        if (rows.design[i] > 0.0)
            units.push_back(i);
    std::size_t const n = units.size();
    std::vector<double> equations(K * n);
    FeasibilityProblem lp;
    lp.variables = n;
    double largest = 0.0;
    for (std::size_t k = 0; k < K; ++k) {
        double* row = equations.data() + k * n;
        for (std::size_t j = 0; j < n; ++j)
            row[j] = rows.x(units[j], k);
        lp.equations.push_back(row);
        lp.rightSide.push_back(totals[k]);
        largest = std::fmax(largest, std::fabs(totals[k]) + size[k]);
    }
    for (std::size_t i : units) {
        lp.lower.push_back(box.lower[i]);
        lp.upper.push_back(box.upper[i]);
    }
    return conflictAmong(std::move(lp), K, share * largest);
}

std::string conflictClause(Conflict const& conflict, std::size_t cols, std::vector<std::string> const& names)
{
    ConflictWords const words{"no weights within the bounds meet", "they meet", "total", "totals"};
    return qel::conflictClause(conflict, cols > conflictColumnLimit, words, &names);
}

} // namespace qel::calibrate
