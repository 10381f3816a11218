/*
 * Turns calibration totals into a linear feasibility problem over the weights, and searches it for
 * the columns whose totals cannot be met together. The conflict search builds its problem with the
 * same function callers use for the verdict, so both see the same rows, box and scale; the text
 * functions then word the outcome.
 */
#include "CalibrationConflict.h"

#include "ConflictWords.h"

#include <cstdio>
#include <utility>

namespace qel::calibrate {

TotalsProgramme totalsProgramme(CalibrationRows const& rows, WeightBox const& box,
                                std::vector<std::size_t> const& columns, std::vector<double> const& totals,
                                std::vector<double> const& size)
{
    // Only the units with design weight: the others are fixed at 0.
    std::vector<std::size_t> units;
    // Variables are numbered by place in units, not by row: design weights 2, 0, 5 give units 0,
    // 2, so variable 1 is row 2.
    for (std::size_t i = 0; i < rows.rows; ++i)
        if (rows.design[i] > 0.0)
            units.push_back(i);
    std::size_t const n = units.size();
    TotalsProgramme p;
    // Sized once up front, because the problem keeps pointers into this array and a later
    // reallocation would leave them dangling.
    p.equations.resize(columns.size() * n);
    p.problem.variables = n;
    for (std::size_t a = 0; a < columns.size(); ++a) {
        std::size_t const k = columns[a];
        double* row = p.equations.data() + a * n;
        for (std::size_t j = 0; j < n; ++j)
            row[j] = rows.x(units[j], k);
        p.problem.equations.push_back(row);
        p.problem.rightSide.push_back(totals[k]);
        p.largest = std::fmax(p.largest, std::fabs(totals[k]) + size[k]);
    }
    for (std::size_t i : units) {
        p.problem.lower.push_back(box.lower[i]);
        p.problem.upper.push_back(box.upper[i]);
    }
    return p;
}

std::string marginText(double margin)
{
    char text[96];
    std::snprintf(text, sizeof text, " (the certificate's margin %.3g%s)", margin,
                  margin < roundingMargin ? ", at the rounding of the data" : "");
    return text;
}

Conflict conflictOf(CalibrationRows const& rows, WeightBox const& box, std::vector<double> const& totals,
                    std::vector<double> const& size, double share)
{
    std::size_t const K = rows.cols();
    if (K > conflictColumnLimit)
        return Conflict();
    std::vector<std::size_t> all(K);
    for (std::size_t k = 0; k < K; ++k)
        all[k] = k;
    TotalsProgramme p = totalsProgramme(rows, box, all, totals, size);
    // Only the problem is moved out; p still owns the coefficients it points to, so p must outlive
    // the search.
    return conflictAmong(std::move(p.problem), K, share * p.largest);
}

std::string conflictClause(Conflict const& conflict, std::size_t cols, std::vector<std::string> const& names)
{
    ConflictWords const words{"no weights within the bounds meet", "they meet", "total", "totals"};
    // Repeats conflictOf's limit test, so a conflict left empty by the column limit can be worded
    // as such.
    return qel::conflictClause(conflict, cols > conflictColumnLimit, words, &names);
}

} // namespace qel::calibrate
