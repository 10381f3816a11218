/*
 * Each case builds fresh inputs, makes one call and checks that it failed with the table's
 * message, an identifier such as qel:calibrateWeights:sparse, and no array created.
 */
#include "FailingCalls.h"

namespace {

TEST_P(FailingCalls, EndWithTheirMessageAndIdentifierAndMakeNothing)
{
    FunctionFailingCall const& c = GetParam();
    host_inputs::Inputs const inputs = host_inputs::inputsOf(c.call.inputs);
    mexhost::CallResult const result = c.file().call(c.call.outputCount, inputs.handles());
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(c.call.message, result.message);
    EXPECT_EQ(std::string("qel:") + c.function + ":" + c.call.cause, result.identifier);
    EXPECT_EQ(0, result.arraysCreated);
}

} // namespace
