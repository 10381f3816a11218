// In a process that keeps Octave's interrupt state, the gateways take the
// host for Octave, whose refusal to make an array is an exception thrown
// through the call: its workers go on from the checks of the inputs to the
// solve while the arrays are made, and are joined as the call unwinds.

#include "RefusedCreations.h"

namespace {

TEST(OctaveHost, EveryArrayTheHostRefusesIsOutOfMemory)
{
    refused_creations::expectEveryRefusalEndsTheCall(mexhost::Refusal::throwsOwn);
}

} // namespace
