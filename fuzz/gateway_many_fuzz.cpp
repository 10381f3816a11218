// getLambdaGammaMany as MATLAB calls it, through the in-process MEX host: any
// number of inputs (0 to 6) and of requested outputs (0 to 5), decoded as for
// the getLambdaGamma fuzzer, now and then targets of 3 or 4 dimensions, and
// now and then the option Threads with any value after them.
//
// Each call is checked against what it should have done, worked out here: the
// first failing check's message and identifier, and nothing made; or exactly
// the slots it can receive, each a new real double array of the targets'
// dimensions whose element k has the bits getLambdaGamma gives for target k
// and all the values; the inputs unchanged.

#include "GatewayFuzzInputs.h"

#include "GetLambdaGamma.h"
#include "RealMatrix.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using mexhost::ClassId;
using namespace gateway_fuzz_inputs;

// The message the call must fail with, or empty for a well-formed call.
std::string expectedFailure(int outputCount, std::vector<Input> const& inputs)
{
    std::size_t const positional = positionalCount(inputs, 2);
    if (positional < 2)
        return "Two arguments required!";
    if (positional > 2)
        return "Too many input arguments.";
    if (outputCount > 2)
        return "Too many output arguments.";
    if (char const* failure = fullDoubleFailure(inputs, 2))
        return failure;
    if (inputs[1].elements == 0)
        return argMessage(Problem::Empty, 1);
    return threadsOptionFailure(inputs, 2);
}

void requireShapedLike(mxArray const* targets, mxArray* array, char const* what)
{
    if (array == nullptr)
        fail(std::string(what) + ": slot not written");
    require(mexhost::classOf(array) == ClassId::Double, "output is not of class double");
    require(!mexhost::isComplex(array), "output is complex");
    require(mexhost::dimsOf(array) == mexhost::dimsOf(targets), "output not of the targets' dimensions");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    requireVersionOnce();

    Decoder in(data, size);
    int const outputCount = in.in.ConsumeIntegralInRange<int>(0, 5);
    std::size_t const inputCount = in.in.ConsumeIntegralInRange<std::size_t>(0, 6);
    std::vector<Input> inputs;
    for (std::size_t k = 0; k < inputCount; ++k)
        inputs.push_back(in.input());
    // Decided last, so that a seed of the getLambdaGamma fuzzer keeps its meaning.
    if (!inputs.empty() && in.in.ConsumeIntegralInRange<int>(0, 3) == 3)
        inputs[0] = in.multidimensional();
    // Now and then the option Threads, its name in any case, and any value.
    if (in.in.ConsumeIntegralInRange<int>(0, 3) == 3) {
        std::string name = "Threads";
        for (char& c : name)
            if (in.in.ConsumeBool())
                c = static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c - 'A' + 'a');
        inputs.push_back(textInput(name));
        if (in.in.ConsumeIntegralInRange<int>(0, 7) != 0)
            inputs.push_back(in.input());
    }
    std::vector<mxArray const*> handles;
    for (Input const& input : inputs)
        handles.push_back(input.array.get());

    std::string const failure = expectedFailure(outputCount, inputs);
    mexhost::CallResult const result = mexhost::call(mexFunction, outputCount, handles);
    traceCall(outputCount, inputs, result);

    std::size_t const slots = outputCount > 1 ? static_cast<std::size_t>(outputCount) : 1;
    require(result.slots.size() == slots, "the host's slot count");
    if (!failure.empty()) {
        requireFailure(result, "getLambdaGammaMany", failure.c_str());
    } else {
        if (result.failed)
            fail("failed with \"" + result.message + "\", expected success");
        // Slot 1 always, slot 2 for two outputs.
        require(result.arraysCreated == static_cast<int>(slots), "arrays made other than one per slot");
        mxArray const* const targets = inputs[0].array.get();
        requireShapedLike(targets, result.slots[0].get(), "lambda");
        if (outputCount == 2)
            requireShapedLike(targets, result.slots[1].get(), "gamma");

        qel::RealMatrix values;
        values.swallowFlatArray(inputs[1].real.data(), static_cast<std::uint32_t>(inputs[1].elements));
        for (std::size_t k = 0; k < inputs[0].elements; ++k) {
            double lambda = 0.0;
            double gamma = 0.0;
            qel::getLambdaGamma(values, inputs[0].real[k], lambda, gamma);
            requireSameBits(lambda, mxGetPr(result.slots[0].get())[k], "lambda");
            if (outputCount == 2)
                requireSameBits(gamma, mxGetPr(result.slots[1].get())[k], "gamma");
        }
    }
    requireInputsUnchanged(inputs);
    return 0;
}
