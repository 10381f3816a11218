// The interrupt check inside a MEX file, loaded into the test host, which
// reports Ctrl-C as MATLAB does (utIsInterruptPending).

#include "MexFile.h"

#include <gtest/gtest.h>

namespace {

// Whether the probe, called as a MEX function, saw an interrupt.
bool probeSees()
{
    static MexFile const probe(QEL_INTERRUPT_PROBE_FILE);
    mexhost::CallResult const result = probe.call(1, {});
    EXPECT_FALSE(result.failed) << result.message;
    return mxGetPr(result.slots.at(0).get())[0] == 1.0;
}

// The pending interrupt is withdrawn however the test ends.
struct InterruptWithdrawn {
    ~InterruptWithdrawn() { mexhost::setInterruptPending(false); }
};

TEST(InterruptCheck, FollowsTheHostsPendingInterrupt)
{
    InterruptWithdrawn const withdrawn;
    EXPECT_FALSE(probeSees());
    mexhost::setInterruptPending(true);
    EXPECT_TRUE(probeSees());
    EXPECT_TRUE(probeSees()); // asking does not consume it: the host does
    mexhost::setInterruptPending(false);
    EXPECT_FALSE(probeSees());
}

} // namespace
