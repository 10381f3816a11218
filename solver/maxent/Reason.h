#pragma once

// The one table of a solve's ends: why it ended, the exit flag that each
// reason gives, and the line that says so. Every verdict names its reason,
// and the message is composed from it here alone, after the solve: no text
// is read back for its meaning.

#include "MaxentWeights.h"

#include <cstddef>
#include <string>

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
};

// The exit flag of the reason.
MaxentStatus statusOf(Reason reason);

// What the message adds to the reason's words.
struct MessageDetails {
    int iterations = 0;
    double residual = 0.0;
    std::size_t feature = 0; // targetOutsideValues: the feature (from 0) and its values' range
    double lowest = 0.0;
    double highest = 0.0;
    bool weighted = true;    // undecided: whether the call returns weights
    std::size_t zeroWeights = 0; // weights 0 where the prior is positive, said unless on a face
};

// The result's one-line message.
std::string messageOf(Reason reason, MessageDetails const& details);

} // namespace qel::maxent
