#pragma once

// The words a message gives a conflict (ConflictSearch.h): which
// constraints cannot be met together, and which one dropped would leave
// constraints that can, each problem in its own nouns. The one place that
// writes a list of columns, by number (from 1) or by name.

#include "ConflictSearch.h"

#include <cstddef>
#include <string>
#include <vector>

namespace qel {

struct ConflictWords {
    char const* nothing;     // "no weighting meets": what cannot be had
    char const* fewer;       // "it meets": of the subsets, what can
    char const* what;        // "target": the constraint's value, in the singular
    char const* constraints; // "constraints": the constraints, as the search names them
};

// Columns from 0, as the caller counts them (from 1: "columns 3, 5") or by
// their names where there are any ("age, educ").
std::string columnsNamed(std::vector<std::size_t> const& columns, std::vector<std::string> const* names);

// The message's clause, "; " first: the conflict and its single fixes when
// sought, or why none is named (more columns than conflictColumnLimit, or
// the search's work ran out); empty when the search found nothing to name.
std::string conflictClause(Conflict const& conflict, bool tooManyColumns, ConflictWords const& words,
                           std::vector<std::string> const* names);

} // namespace qel
