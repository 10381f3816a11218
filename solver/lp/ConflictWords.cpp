/*
 * Turns the result of a conflict search into the clause a message ends with: conflictClause picks
 * the wording from the search's outcome and has columnsNamed write each list of columns.
 */
#include "ConflictWords.h"

namespace qel {

std::string columnsNamed(std::vector<std::size_t> const& columns, std::vector<std::string> const* names)
{
    bool const named = names != nullptr && !names->empty();
    std::string text = named ? "" : columns.size() == 1 ? "column " : "columns ";
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (c > 0)
            text += ", ";
        // A column past the end of the names falls back to its number from 1: with names "age,
        // educ", columns 0 and 4 give "age, 5".
        text += named && columns[c] < names->size() ? (*names)[columns[c]] : std::to_string(columns[c] + 1);
    }
    return text;
}

std::string conflictClause(Conflict const& conflict, bool tooManyColumns, ConflictWords const& words,
                           std::vector<std::string> const* names)
{
    // The caller must pass tooManyColumns, and it is tested first, because conflictAmong returns a
    // default Conflict beyond its limit, the same as when every column can be met.
    std::string const conflicting = std::string("; the conflicting ") + words.constraints;
    if (tooManyColumns)
        return conflicting + " are sought among at most " + std::to_string(conflictColumnLimit) + " columns";
    if (conflict.outOfWork)
        return conflicting + " were not found within the search's work";
    if (!conflict.sought)
        return "";
    // The plural is an "s" put straight after words.what, so that noun must take one: "target"
    // with columns 2 and 4 gives "targets of columns 3, 5 together".
    std::string text = std::string("; ") + words.nothing + " the " + words.what;
    text += conflict.columns.size() == 1 ? " of " + columnsNamed(conflict.columns, names) + " alone"
                                         : std::string("s of ") + columnsNamed(conflict.columns, names)
                                               + " together, though " + words.fewer + " those of any fewer of them";
    std::string const left = std::string(" leaves ") + words.what + "s that can be met";
    if (conflict.singleFixes.empty())
        return text + "; no one column dropped" + left;
    text += conflict.singleFixes.size() == 1 ? "; dropping " : "; dropping any one of ";
    return text + columnsNamed(conflict.singleFixes, names) + " would leave " + words.what + "s that can be met";
}

} // namespace qel
