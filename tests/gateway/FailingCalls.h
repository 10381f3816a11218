#pragma once

// The gateways' calls that fail, as tables of cases: each case's message and
// identifier are the call's error, and nothing was made for it. A test file
// instantiates FailingCalls with its function's cases:
//   INSTANTIATE_TEST_SUITE_P(Gateway, FailingCalls, ::testing::ValuesIn(failingCallsOf(
//       "getLambdaGamma", mex, {FailingCall{...}, ...})), failingCallName);

#include "HostInputs.h"
#include "MexFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct FailingCall {
    std::string name; // of the test: letters and digits
    int outputCount;
    std::vector<host_inputs::Maker> inputs;
    std::string message;
    char const* cause; // the identifier's last part
};

// A case of the function called function, in the MEX file that file loads.
struct FunctionFailingCall {
    char const* function;
    MexFile const& (*file)();
    FailingCall call;
};

class FailingCalls : public ::testing::TestWithParam<FunctionFailingCall> {};

inline std::vector<FunctionFailingCall> failingCallsOf(char const* function, MexFile const& (*file)(),
                                                       std::vector<FailingCall> const& calls)
{
    std::vector<FunctionFailingCall> cases;
    for (FailingCall const& call : calls)
        cases.push_back({function, file, call});
    return cases;
}

inline std::string failingCallName(::testing::TestParamInfo<FunctionFailingCall> const& info)
{
    return info.param.call.name;
}
