/*
 * Turns the reason a solve ended into an exit flag and a one-line message, both read from the same
 * table entry so that they cannot disagree. A solver that returns weights copies its finished
 * result through detailsOf, adds what applies to its own kind of fit, and passes the details to
 * messageOf. That function builds the optional clauses first and then lets the entry's status
 * choose which of them appear. Nothing is kept between calls.
 */
#include "Reason.h"

#include "Conflict.h"
#include "ConflictWords.h"

#include <cstdio>

namespace qel::maxent {

namespace {

struct Entry {
    MaxentStatus status;
    // Plain text for every reason but targetOutsideValues, whose words are a printf format taking
    // a size_t and two doubles; changing its placeholders means changing the matching call in
    // messageOf.
    char const* words;
};

Entry entryOf(Reason reason)
{
    switch (reason) {
    case Reason::converged: return {MaxentStatus::converged, "converged"};
    case Reason::onFace:
        return {MaxentStatus::boundary, "converged on the boundary: the targets lie on a face of the rows' convex hull"};
    case Reason::iterationLimit: return {MaxentStatus::iterationLimit, "iteration limit reached"};
    case Reason::noImprovingStep: return {MaxentStatus::iterationLimit, "no step improves the dual"};
    case Reason::unprovenSeparation:
        return {MaxentStatus::iterationLimit,
                "no weighting of a face reaches the targets, and no direction found separates them from the rows"};
    // With %.17g the bounds print with enough digits to read back as the same doubles, so a target
    // just outside the range can be told from its end.
    case Reason::targetOutsideValues: return {MaxentStatus::infeasible, "the target of feature %zu lies outside its values [%.17g, %.17g]"};
    case Reason::targetBeyondRows:
        return {MaxentStatus::infeasible, "a target lies beyond every row's value of its feature"};
    case Reason::dependentContradicts:
        return {MaxentStatus::infeasible, "the target of a dependent constraint contradicts the others"};
    case Reason::outsideHull: return {MaxentStatus::infeasible, "the targets lie outside the convex hull of the rows"};
    case Reason::missedOnWeights:
        return {MaxentStatus::iterationLimit, "the weights returned miss the targets the iteration met"};
    case Reason::outsideIntervals:
        return {MaxentStatus::infeasible, "no weighting has its means within the intervals"};
    case Reason::bindingUnsettled:
        return {MaxentStatus::iterationLimit, "the interval ends that bind did not settle"};
    case Reason::penalisedOptimum: return {MaxentStatus::converged, "penalised optimum reached"};
    case Reason::priorBeyondRange:
        return {MaxentStatus::iterationLimit,
                "the prior's positive weights span more than double's range, so no scale of it holds them all"};
    }
    // Reached only by a value that matches no case above; it gets a non-converged status rather
    // than passing as a success.
    return {MaxentStatus::iterationLimit, "undecided"};
}

// Which constraints no weighting meets together, and which one dropped
// would leave targets that can be met.
std::string conflictOf(MessageDetails const& details)
{
    Conflict conflict;
    conflict.sought = details.conflictSought;
    conflict.outOfWork = details.outOfWork;
    conflict.columns = details.conflict;
    conflict.singleFixes = details.singleFixes;
    ConflictWords const words{"no weighting meets", "it meets", details.intervals ? "interval" : "target", "constraints"};
    return conflictClause(conflict, details.tooManyColumns, words, details.names);
}

} // namespace

MaxentStatus statusOf(Reason reason)
{
    return entryOf(reason).status;
}

std::string messageOf(Reason reason, MessageDetails const& details)
{
    Entry const entry = entryOf(reason);
    char text[320];
    // Only this entry is used as a format; the others go through "%s", so a percent sign in their
    // words would print as it stands. The feature is stored from 0 and printed from 1: feature 0
    // reads "feature 1".
    if (reason == Reason::targetOutsideValues)
        std::snprintf(text, sizeof text, entry.words, details.feature + 1, details.lowest, details.highest);
    else
        std::snprintf(text, sizeof text, "%s", entry.words);
    std::string message = text;
    if (details.penalised && details.weighted) {
        char penalty[80];
        std::snprintf(penalty, sizeof penalty, " at theta %.6g, chi2 %.6g", details.theta, details.chi2);
        message += penalty;
    } else if (details.penalised) {
        // Without weights there is no chi2 to report, so theta stands alone: " (penalised fit at
        // theta 0.5)".
        char penalty[64];
        std::snprintf(penalty, sizeof penalty, " (penalised fit at theta %.6g)", details.theta);
        message += penalty;
    }
    std::string const steps = " after " + std::to_string(details.iterations) + " iterations";
    char residual[48];
    std::snprintf(residual, sizeof residual, ", residual %.3g", details.residual);
    // Weights that vanish inside the hull are below the least double; a
    // face's are 0 by the verdict itself.
    std::string zeros;
    if (details.zeroWeights > 0)
        zeros = "; " + std::to_string(details.zeroWeights)
              + (details.zeroWeights == 1 ? " weight is" : " weights are") + " 0 where the prior is positive";
    // A weighting that a few rows carry.
    std::string few;
    // The comparison is strict: with 2000 carrying rows the bound is 0.05 * 2000 = 100, so 99 adds
    // the note and 100 does not. A NaN size compares false and adds nothing.
    if (details.weighted && details.effectiveSampleSize < smallSampleShare * static_cast<double>(details.carryingRows)) {
        char note[120];
        std::snprintf(note, sizeof note, "; effective sample size %.3g, below %g%% of the %zu rows with prior weight",
                      details.effectiveSampleSize, 100.0 * smallSampleShare, details.carryingRows);
        few = note;
    }
    std::string ends;
    if (details.intervals && details.weighted)
        ends = "; " + std::to_string(details.atEnds)
             + (details.atEnds == 1 ? " mean is at an end of its interval" : " means are at an end of their intervals");
    // The status decides which clauses are kept. A boundary result leaves out the residual, and an
    // infeasible one replaces the iteration count and measures with the conflict clause.
    switch (entry.status) {
    case MaxentStatus::converged: return message + steps + residual + ends + zeros + few;
    case MaxentStatus::boundary: return message + steps + ends + few;
    case MaxentStatus::iterationLimit:
        // One status covers two outcomes: weights that stopped short are described with their
        // measures, while a call without weights gets only the prefixed reason.
        return details.weighted ? message + steps + residual + zeros + few : "undecided: " + message;
    case MaxentStatus::infeasible: return message + conflictOf(details);
    }
    return message;
}

MessageDetails detailsOf(MaxentResult const& result, std::size_t carryingRows)
{
    // Call this once the result's measures are final, since they are copied here. Everything else
    // keeps its default, weighted being true, so a penalised or interval fit must set its own
    // fields afterwards or its clause is left out.
    MessageDetails details;
    details.iterations = result.iterations;
    details.residual = result.residual;
    details.zeroWeights = result.zeroWeights;
    details.effectiveSampleSize = result.effectiveSampleSize;
    details.carryingRows = carryingRows;
    return details;
}

} // namespace qel::maxent
