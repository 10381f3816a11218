// The gateway as MATLAB calls it, through the in-process MEX host: any number
// of inputs (0 to 6) and of requested outputs (0 to 5), inputs of every class
// the host makes, of any shape up to 64 elements, real or complex, full or
// sparse, holding any values. The host's arrays hold exactly their elements,
// so a read outside an input's data is a heap overflow for AddressSanitizer.
//
// Each call is checked against what the call should have done, worked out
// here from the inputs: the first failing check's message and identifier, and
// nothing made; or, for a well-formed call, exactly the slots it can receive,
// each a new 1 x 1 real double, holding lambda and gamma as getLambdaGamma
// gives them for the target and the first n values, and +0.0; the inputs
// unchanged.

#include "GatewayFuzzInputs.h"

#include "GetLambdaGamma.h"
#include "Bits.h"
#include "RealMatrix.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using mexhost::ClassId;
using namespace gateway_fuzz_inputs;


// --- what the call must do ------------------------------------------------------

// Truncation toward zero to a 64-bit integer, whose low 32 bits are kept;
// nothing that has no 64-bit value (NaN, infinities, |x| >= 2^63) gives 0.
// Worked out with floating-point remainders, not the gateway's casts.
std::uint32_t countOf(double x)
{
    if (!(std::fabs(x) < 9223372036854775808.0))
        return 0;
    double low = std::fmod(std::trunc(x), 4294967296.0); // exact
    if (low < 0)
        low += 4294967296.0;
    return static_cast<std::uint32_t>(low);
}

// The message the call must fail with, or null for a well-formed call.
char const* expectedFailure(int outputCount, std::vector<Input> const& inputs)
{
    if (inputs.size() <= 2)
        return "Three arguments required!";
    if (outputCount > 3)
        return "Too many output arguments.";
    if (char const* failure = fullDoubleFailure(inputs, 3))
        return failure;
    if (inputs[0].elements == 0)
        return argMessage(Problem::Empty, 0);
    if (inputs[2].elements == 0)
        return argMessage(Problem::Empty, 2);
    std::uint32_t const n = countOf(inputs[2].real[0]);
    if (n == 0 || n > inputs[1].elements)
        return "Third arg must be a count from 1 to the number of values";
    return nullptr;
}

void expectScalarOutput(mxArray* array, double expected, char const* what)
{
    if (array == nullptr)
        fail(std::string(what) + ": slot not written");
    require(mexhost::classOf(array) == ClassId::Double, "output is not of class double");
    require(mexhost::rowsOf(array) == 1 && mexhost::colsOf(array) == 1, "output is not 1 x 1");
    require(!mexhost::isComplex(array), "output is complex");
    requireSameBits(expected, mxGetPr(array)[0], what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    requireVersionOnce();

    Decoder in(data, size);
    int const outputCount = in.in.ConsumeIntegralInRange<int>(0, 5);
    std::size_t const inputCount = in.in.ConsumeIntegralInRange<std::size_t>(0, 6);
    std::vector<Input> inputs;
    std::vector<mxArray const*> handles;
    for (std::size_t k = 0; k < inputCount; ++k) {
        inputs.push_back(in.input());
        handles.push_back(inputs.back().array.get());
    }

    char const* const failure = expectedFailure(outputCount, inputs);
    mexhost::CallResult const result = mexhost::call(mexFunction, outputCount, handles);
    traceCall(outputCount, inputs, result);

    std::size_t const slots = outputCount > 1 ? static_cast<std::size_t>(outputCount) : 1;
    require(result.slots.size() == slots, "the host's slot count");
    if (failure != nullptr) {
        requireFailure(result, "getLambdaGamma", failure);
    } else {
        if (result.failed)
            fail("failed with \"" + result.message + "\", expected success");
        // Slot 1 always, slot 2 for two or more outputs, slot 3 for three.
        require(result.arraysCreated == static_cast<int>(slots), "arrays made other than one per slot");
        std::uint32_t const n = countOf(inputs[2].real[0]);
        qel::RealMatrix values;
        values.swallowFlatArray(inputs[1].real.data(), n);
        double lambda = 0.0;
        double gamma = 0.0;
        qel::getLambdaGamma(values, inputs[0].real[0], lambda, gamma);
        expectScalarOutput(result.slots[0].get(), lambda, "lambda");
        if (outputCount >= 2)
            expectScalarOutput(result.slots[1].get(), gamma, "gamma");
        if (outputCount == 3)
            expectScalarOutput(result.slots[2].get(), +0.0, "third output");
    }

    requireInputsUnchanged(inputs);
    return 0;
}
