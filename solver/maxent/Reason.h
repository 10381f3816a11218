#pragma once

// The one table of a solve's ends: why it ended, the exit flag that each
// reason gives, and the line that says so. Every verdict names its reason,
// and the message is composed from it here alone, after the solve: no text
// is read back for its meaning.

#include "MaxentWeights.h"

#include <cstddef>
#include <string>
#include <vector>

namespace qel::maxent {

enum class Reason {
    converged,            // the targets met inside the rows' hull
    onFace,               // met on a face of it, with weight 0 off the face
    iterationLimit,       // the steps ran out
    noImprovingStep,      // no step improves the dual
    unprovenSeparation,   // no weighting of a face reaches the targets, nor does a direction separate them
    targetOutsideValues,  // a target outside its feature's values (found before any level)
    targetBeyondRows,     // a target beyond every row's value of its feature, on a face's rows
    dependentContradicts, // the target of a dependent constraint contradicts the others
    outsideHull,          // a direction separates the targets from every row
    priorBeyondRange,     // the prior's weights span more than double's range
    missedOnWeights,      // the iteration met the targets, the weights returned do not
    outsideIntervals,     // no weighting has its means within the intervals
    bindingUnsettled,     // the interval ends that bind did not settle
    penalisedOptimum,     // a penalised fit's optimum condition holds on the weights
};

// The exit flag of the reason.
MaxentStatus statusOf(Reason reason);

// A weighting whose effective sample size is below this share of the rows
// with prior weight says so: a few rows carry it.
inline constexpr double smallSampleShare = 0.05;

// What the message adds to the reason's words.
struct MessageDetails {
    int iterations = 0;
    double residual = 0.0;
    std::size_t feature = 0; // targetOutsideValues: the feature (from 0) and its values' range
    double lowest = 0.0;
    double highest = 0.0;
    bool weighted = true;    // undecided: whether the call returns weights
    std::size_t zeroWeights = 0; // weights 0 where the prior is positive, said unless on a face
    double effectiveSampleSize = 0.0; // with weights: said when below smallSampleShare of the rows
    std::size_t carryingRows = 0;     // rows with prior weight
    // No weighting: the conflict and the single fixes, when sought (columns
    // from 0), named by names where there are as many as columns.
    bool conflictSought = false;
    bool tooManyColumns = false;      // not sought: more columns than conflictColumnLimit
    bool outOfWork = false;           // not found: the search's work ran out
    std::vector<std::size_t> conflict;
    std::vector<std::size_t> singleFixes;
    std::vector<std::string> const* names = nullptr;
    bool intervals = false;           // within intervals: the columns' intervals, not targets
    std::size_t atEnds = 0;           // within intervals: the means at an end of theirs
    bool penalised = false;           // a penalised fit: its theta and chi2 said
    double theta = 0.0;
    double chi2 = 0.0;
};

// The result's one-line message.
std::string messageOf(Reason reason, MessageDetails const& details);

// The details of a solve that returns weights, from its result: its
// iterations, residual, zero weights and effective sample size, and the
// rows with prior weight that the last is measured against.
MessageDetails detailsOf(MaxentResult const& result, std::size_t carryingRows);

} // namespace qel::maxent
