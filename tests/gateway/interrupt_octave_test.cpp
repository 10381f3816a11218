// The interrupt check inside a MEX file, in a process that keeps Octave's
// interrupt state as liboctave does (above 0: pending; below 0: being
// handled). It is preferred to the test host's MATLAB-style report, which
// this process has too.

#include "MexFile.h"

#include <gtest/gtest.h>

#include <csignal>

extern "C" {
std::sig_atomic_t octave_interrupt_state = 0;
}

namespace {

TEST(InterruptCheck, ReadsOctavesInterruptState)
{
    MexFile const probe(QEL_INTERRUPT_PROBE_FILE);
    mexhost::setInterruptPending(true); // the MATLAB-style report is not read
    struct Case {
        std::sig_atomic_t state;
        bool pending;
    };
    for (Case const c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{-1, false}, Case{0, false}}) {
        octave_interrupt_state = c.state;
        mexhost::CallResult const result = probe.call(1, {});
        ASSERT_FALSE(result.failed) << result.message;
        EXPECT_EQ(c.pending ? 1.0 : 0.0, mxGetPr(result.slots.at(0).get())[0]) << "state " << c.state;
    }
    mexhost::setInterruptPending(false);
}

} // namespace
