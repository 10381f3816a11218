/*
 * Calls the loaded getLambdaGamma MEX file through the test host and checks what comes back to the
 * caller. One table pairs bad inputs with the message and identifier cause expected of each;
 * another pairs accepted inputs with the plain values and target the call must have computed with.
 * For the accepted ones, the same numbers go straight to qel::getLambdaGamma, and both answers
 * must agree bit for bit, so the gateway may neither round nor reorder anything. Single tests then
 * pin literal results, the output slots written, the inputs left untouched and the version string.
 */
#include "FailingCalls.h"
#include "HostInputs.h"
#include "MexFile.h"

#include "GetLambdaGamma.h"
#include "Bits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using mexhost::ArrayPtr;
using mexhost::ClassId;
using namespace host_inputs;

// Serves both as an input (a NaN target or count) and as what valueOf returns when there is no
// array to read.
double const nan = std::numeric_limits<double>::quiet_NaN();

// The static local loads the MEX file at the first call and keeps it for the rest of the process,
// so the tests here share one loaded copy. A test must therefore not count on a freshly loaded
// file.
MexFile const& mex()
{
    static MexFile const file(QEL_MEX_FILE_getLambdaGamma);
    return file;
}

// These three are makers, not arrays: the tables copy them freely, and inputsOf turns them into
// arrays for each test. Together they are the worked example, target 0.3 over three values;
// changing one changes the meaning of most rows in both tables and of the literals in
// WorkedExampleValues.
auto const target = scalar(0.3);
auto const values = row({0.1, 0.5, 0.9});
auto const count = scalar(3.0);

// --- calls that fail --------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(Gateway, FailingCalls, ::testing::ValuesIn(failingCallsOf("getLambdaGamma", mex, {
    // The fixed checks, in their order: only the first failure is reported.
    FailingCall{"NoInputs", 3, {}, "Three arguments required!", "nargin"},
    FailingCall{"TwoInputs", 3, {target, values}, "Three arguments required!", "nargin"},
    FailingCall{"TwoInputsFourOutputs", 4, {target, values}, "Three arguments required!", "nargin"},
    FailingCall{"FourOutputs", 4, {target, values, count}, "Too many output arguments.", "nargout"},
    FailingCall{"FourOutputsTextInput", 4, {text("a"), values, count}, "Too many output arguments.", "nargout"},
    FailingCall{"TextTarget", 1, {text("0.3"), values, count}, "First arg must be numeric", "notNumeric"},
    FailingCall{"LogicalTarget", 1, {logical(), values, count}, "First arg must be numeric", "notNumeric"},
    FailingCall{"TextValuesAndCount", 1, {target, text("abc"), text("3")}, "Second arg must be numeric", "notNumeric"},
    FailingCall{"LogicalCount", 1, {target, values, logical()}, "Third arg must be numeric", "notNumeric"},
    // Numeric but not readable as full doubles.
    FailingCall{"SingleTarget", 1, {numeric(ClassId::Single, 1), values, count}, "First arg must be of class double", "notDouble"},
    FailingCall{"Int8Values", 1, {target, numeric(ClassId::Int8, 3), count}, "Second arg must be of class double", "notDouble"},
    FailingCall{"UInt16Values", 1, {target, numeric(ClassId::UInt16, 3), count}, "Second arg must be of class double", "notDouble"},
    FailingCall{"Int32Count", 1, {target, values, numeric(ClassId::Int32, 1)}, "Third arg must be of class double", "notDouble"},
    FailingCall{"UInt64Count", 1, {target, values, numeric(ClassId::UInt64, 1)}, "Third arg must be of class double", "notDouble"},
    FailingCall{"SparseTarget", 1, {sparse({0.3}), values, count}, "First arg must not be sparse", "sparse"},
    FailingCall{"SparseValues", 1, {target, sparse({0.1, 0.5, 0.9}), count}, "Second arg must not be sparse", "sparse"},
    FailingCall{"SparseCount", 1, {target, values, sparse({3.0})}, "Third arg must not be sparse", "sparse"},
    FailingCall{"EmptyTarget", 1, {emptyDouble(0, 0), values, count}, "First arg must not be empty", "empty"},
    FailingCall{"EmptyCount", 1, {target, values, emptyDouble(1, 0)}, "Third arg must not be empty", "empty"},
    // Counts outside 1 .. number of values.
    FailingCall{"ZeroCount", 1, {target, values, scalar(0.0)}, "Third arg must be a count from 1 to the number of values", "badCount"},
    FailingCall{"HalfCount", 1, {target, values, scalar(0.5)}, "Third arg must be a count from 1 to the number of values", "badCount"},
    FailingCall{"NegativeCount", 1, {target, values, scalar(-1.0)}, "Third arg must be a count from 1 to the number of values", "badCount"},
    FailingCall{"NanCount", 1, {target, values, scalar(nan)}, "Third arg must be a count from 1 to the number of values", "badCount"},
    FailingCall{"HugeCount", 1, {target, values, scalar(1e300)}, "Third arg must be a count from 1 to the number of values", "badCount"},
    FailingCall{"CountAboveValues", 1, {target, values, scalar(4.0)}, "Third arg must be a count from 1 to the number of values", "badCount"},
    FailingCall{"CountWrapsAboveValues", 1, {target, values, scalar(4294967296.0 + 4.0)}, "Third arg must be a count from 1 to the number of values", "badCount"},
    FailingCall{"NoValues", 1, {target, emptyDouble(0, 0), count}, "Third arg must be a count from 1 to the number of values", "badCount"}})),
    failingCallName);

// --- calls that succeed ----------------------------------------------------------

struct Reference {
    double lambda;
    double gamma;
};

// The reference answer, got without any gateway: the values that count are passed as a plain
// vector, so its size stands in for the third argument. A row such as CountOfTwo thus expects the
// answer for {0.1, 0.5}, though four values go in.
Reference computedDirectly(std::vector<double> const& xs, double t)
{
    qel::RealMatrix m;
    // The pointer is into the caller's vector, which outlives m, so it stays good through the
    // solve below.
    m.swallowFlatArray(xs.data(), static_cast<std::uint32_t>(xs.size()));
    Reference r{};
    qel::getLambdaGamma(m, t, r.lambda, r.gamma);
    return r;
}

// Reads one output after checking that it is a real 1-by-1 double. These are EXPECTs, which let
// the test go on, so a null array needs its own return before anything is read from it. A slot
// beyond those returned throws from at().
double valueOf(mexhost::CallResult const& result, std::size_t slot)
{
    mxArray* const array = result.slots.at(slot).get();
    EXPECT_NE(nullptr, array);
    if (array == nullptr)
        return nan;
    EXPECT_EQ(ClassId::Double, mexhost::classOf(array));
    EXPECT_EQ(1u, mexhost::rowsOf(array));
    EXPECT_EQ(1u, mexhost::colsOf(array));
    EXPECT_FALSE(mexhost::isComplex(array));
    return mxGetPr(array)[0];
}

struct GoodCall {
    char const* name;
    std::vector<Maker> inputs;
    // Differs from the second input where the count cuts it short.
    std::vector<double> usedValues; // what the call must have computed with
    double usedTarget;
};

class GoodCalls : public ::testing::TestWithParam<GoodCall> {};

// The ASSERT comes before any slot is read, since a failed call has no results to compare. The
// third output is expected to be exactly 0.0 whatever the inputs.
TEST_P(GoodCalls, ReturnLambdaGammaAndZero)
{
    GoodCall const& c = GetParam();
    Inputs const inputs = inputsOf(c.inputs);
    mexhost::CallResult const result = mex().call(3, inputs.handles());
    ASSERT_FALSE(result.failed) << result.message;
    Reference const expected = computedDirectly(c.usedValues, c.usedTarget);
    EXPECT_BITS_EQ(expected.lambda, valueOf(result, 0));
    EXPECT_BITS_EQ(expected.gamma, valueOf(result, 1));
    EXPECT_BITS_EQ(0.0, valueOf(result, 2));
}

// The count is truncated, then cut to its low 32 bits: 3.9 gives 3, and 4294967296 + 2 gives 2, so
// only {0.1, 0.5} is used. The same cut on 4294967296 + 4 gives 4, above the three values, which
// is why that count is among the failing calls.
INSTANTIATE_TEST_SUITE_P(Gateway, GoodCalls, ::testing::Values(
    GoodCall{"WorkedExample", {target, values, count}, {0.1, 0.5, 0.9}, 0.3},
    GoodCall{"ExtraValuesIgnored", {target, row({0.1, 0.5, 0.9, 0.7}), count}, {0.1, 0.5, 0.9}, 0.3},
    GoodCall{"CountTruncated", {target, values, scalar(3.9)}, {0.1, 0.5, 0.9}, 0.3},
    GoodCall{"CountLow32Bits", {target, values, scalar(4294967296.0 + 2.0)}, {0.1, 0.5}, 0.3},
    GoodCall{"CountOfTwo", {target, row({0.1, 0.5, 0.9, 0.7}), scalar(2.0)}, {0.1, 0.5}, 0.3},
    GoodCall{"ExtraElementsOfTargetAndCount", {row({0.3, 7.0}), values, row({3.0, 1.0})}, {0.1, 0.5, 0.9}, 0.3},
    GoodCall{"FourthInputIgnored", {target, values, count, text("ignored")}, {0.1, 0.5, 0.9}, 0.3},
    GoodCall{"ComplexRealPartsRead",
             {[] { return mexhost::makeComplex(1, 1, {0.3}, {5.0}); },
              [] { return mexhost::makeComplex(1, 3, {0.1, 0.5, 0.9}, {1.0, 2.0, 3.0}); },
              [] { return mexhost::makeComplex(1, 1, {3.0}, {-1.0}); }},
             {0.1, 0.5, 0.9}, 0.3},
    GoodCall{"ColumnOfValues", {target, [] { return mexhost::makeDouble(3, 1, {0.1, 0.5, 0.9}); }, count},
             {0.1, 0.5, 0.9}, 0.3},
    GoodCall{"TargetIsLargest", {scalar(0.9), values, count}, {0.1, 0.5, 0.9}, 0.9},
    GoodCall{"TargetOutsideValues", {scalar(2.0), values, count}, {0.1, 0.5, 0.9}, 2.0},
    GoodCall{"NanTarget", {scalar(nan), values, count}, {0.1, 0.5, 0.9}, nan}),
    [](auto const& info) { return std::string(info.param.name); });

// Literals, because a change in the solver would move computedDirectly along with the gateway.
// They are about -2.0853 and 0.7591: gamma * exp(lambda * x) over 0.1, 0.5, 0.9 gives about 0.616,
// 0.268 and 0.116, which sum to 1 and have mean 0.3.
TEST(Gateway, WorkedExampleValues)
{
    Inputs const inputs = inputsOf({target, values, count});
    mexhost::CallResult const result = mex().call(3, inputs.handles());
    ASSERT_FALSE(result.failed) << result.message;
    EXPECT_BITS_EQ(-0x1.0aeab776d7fbbp+1, valueOf(result, 0));
    EXPECT_BITS_EQ(0x1.84a61d24f4845p-1, valueOf(result, 1));
}

// A target equal to the largest value would need all the weight on that value, which no finite
// lambda gives; the call still succeeds, with this fixed pair.
TEST(Gateway, ExtremeTargetGivesTheFixedAnswer)
{
    Inputs const inputs = inputsOf({scalar(0.9), values, count});
    mexhost::CallResult const result = mex().call(3, inputs.handles());
    ASSERT_FALSE(result.failed) << result.message;
    EXPECT_BITS_EQ(-1.7e308, valueOf(result, 0));
    EXPECT_BITS_EQ(1.0, valueOf(result, 1));
}

// Slot 1 is always written (there is room for one result even when none is
// asked for); slots 2 and 3 only when asked for.
TEST(Gateway, WritesOnlyTheSlotsAskedFor)
{
    Inputs const inputs = inputsOf({target, values, count});
    double const lambda = computedDirectly({0.1, 0.5, 0.9}, 0.3).lambda;
    for (int outputCount : {0, 1, 2, 3}) {
        SCOPED_TRACE(outputCount);
        mexhost::CallResult const result = mex().call(outputCount, inputs.handles());
        ASSERT_FALSE(result.failed) << result.message;
        // 0 and 1 outputs both expect one slot; 2 and 3 expect as many as asked for. The count of
        // arrays created must match too, so an unrequested result may not even be made and
        // dropped.
        std::size_t const expectedSlots = outputCount > 1 ? outputCount : 1;
        ASSERT_EQ(expectedSlots, result.slots.size());
        EXPECT_EQ(static_cast<int>(expectedSlots), result.arraysCreated);
        EXPECT_BITS_EQ(lambda, valueOf(result, 0));
        for (std::size_t slot = 1; slot < expectedSlots; ++slot)
            EXPECT_NE(nullptr, result.slots[slot].get());
    }
}

// The host passes its own arrays, so a write through them would alter the caller's variables. Each
// element is compared after the call with the number it was made from.
TEST(Gateway, InputsAreNotChanged)
{
    Inputs const inputs = inputsOf({target, values, count});
    mex().call(3, inputs.handles());
    double const* pr = mxGetPr(inputs.arrays[1].get());
    EXPECT_BITS_EQ(0.1, pr[0]);
    EXPECT_BITS_EQ(0.5, pr[1]);
    EXPECT_BITS_EQ(0.9, pr[2]);
    EXPECT_BITS_EQ(0.3, mxGetPr(inputs.arrays[0].get())[0]);
    EXPECT_BITS_EQ(3.0, mxGetPr(inputs.arrays[2].get())[0]);
}

TEST(Gateway, VersionNamesTheInterface)
{
    EXPECT_STREQ("MATLAB R14 native", mex().version());
}

} // namespace
