// getLambdaGammaMany against getLambdaGamma: both MEX files loaded as a host
// loads them, every element of a Many call compared with a single call of
// the other file on the same target and all the values.

#include "FailingCalls.h"
#include "HostInputs.h"
#include "MexFile.h"
#include "ThreadsWatched.h"

#include "Bits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using mexhost::ArrayPtr;
using mexhost::ClassId;
using namespace host_inputs;

double const nan = std::numeric_limits<double>::quiet_NaN();
double const inf = std::numeric_limits<double>::infinity();

MexFile const& many()
{
    static MexFile const file(QEL_MEX_FILE_getLambdaGammaMany);
    return file;
}

MexFile const& single()
{
    static MexFile const file(QEL_MEX_FILE_getLambdaGamma);
    return file;
}

auto const targets = row({0.3, 0.5});
auto const values = row({0.1, 0.5, 0.9});

// --- calls that fail --------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(GatewayMany, FailingCalls, ::testing::ValuesIn(failingCallsOf("getLambdaGammaMany", many, {
    // Counts first: inputs, then outputs.
    FailingCall{"NoInputs", 2, {}, "Two arguments required!", "nargin"},
    FailingCall{"OneInput", 2, {targets}, "Two arguments required!", "nargin"},
    FailingCall{"OneInputThreeOutputs", 3, {targets}, "Two arguments required!", "nargin"},
    FailingCall{"ThreeInputs", 2, {targets, values, scalar(3.0)}, "Too many input arguments.", "nargin"},
    FailingCall{"ThreeInputsThreeOutputs", 3, {targets, values, scalar(3.0)}, "Too many input arguments.", "nargin"},
    FailingCall{"ThreeOutputs", 3, {targets, values}, "Too many output arguments.", "nargout"},
    FailingCall{"ThreeOutputsTextInput", 3, {text("a"), values}, "Too many output arguments.", "nargout"},
    // Numeric, for both inputs before anything else about them.
    FailingCall{"TextTargets", 1, {text("0.3"), values}, "First arg must be numeric", "notNumeric"},
    FailingCall{"LogicalTargets", 1, {logical(), values}, "First arg must be numeric", "notNumeric"},
    FailingCall{"TextValues", 1, {targets, text("abc")}, "Second arg must be numeric", "notNumeric"},
    FailingCall{"LogicalValuesSingleTargets", 1, {numeric(ClassId::Single, 1), logical()}, "Second arg must be numeric", "notNumeric"},
    // Then readable as full doubles, in input order.
    FailingCall{"SingleTargets", 1, {numeric(ClassId::Single, 2), values}, "First arg must be of class double", "notDouble"},
    FailingCall{"Int32Targets", 1, {numeric(ClassId::Int32, 2), values}, "First arg must be of class double", "notDouble"},
    FailingCall{"SingleTargetsSparseValues", 1, {numeric(ClassId::Single, 2), sparse({0.1})}, "First arg must be of class double", "notDouble"},
    FailingCall{"UInt8Values", 1, {targets, numeric(ClassId::UInt8, 3)}, "Second arg must be of class double", "notDouble"},
    FailingCall{"Int64Values", 1, {targets, numeric(ClassId::Int64, 3)}, "Second arg must be of class double", "notDouble"},
    FailingCall{"SparseTargets", 1, {sparse({0.3}), values}, "First arg must not be sparse", "sparse"},
    FailingCall{"SparseTargetsUInt8Values", 1, {sparse({0.3}), numeric(ClassId::UInt8, 3)}, "First arg must not be sparse", "sparse"},
    FailingCall{"SparseValues", 1, {targets, sparse({0.1, 0.5, 0.9})}, "Second arg must not be sparse", "sparse"},
    // Then values to weigh: a single call would need a count of 0.
    FailingCall{"NoValues", 1, {targets, emptyDouble(0, 0)}, "Second arg must not be empty", "empty"},
    FailingCall{"EmptyRowOfValues", 2, {targets, emptyDouble(1, 0)}, "Second arg must not be empty", "empty"},
    FailingCall{"EmptyValuesEmptyTargets", 1, {emptyDouble(0, 0), emptyDouble(0, 3)}, "Second arg must not be empty", "empty"},
    // Text as the third input starts the options; Threads is the only one.
    FailingCall{"UnknownOption", 1, {targets, values, text("MaxIterations"), scalar(3.0)},
                "Unknown option 'MaxIterations' (options: Threads)", "unknownOption"},
    FailingCall{"NumberWhereANameBelongs", 1, {targets, values, text("threads"), scalar(2.0), scalar(3.0)},
                "Arg 5 must be an option name (options: Threads)", "unknownOption"},
    FailingCall{"OptionNameWithANul", 1, {targets, values, text(std::string("Threads\0", 8)), scalar(2.0)},
                "Unknown option 'Threads' (options: Threads)", "unknownOption"},
    FailingCall{"OptionWithoutValue", 2, {targets, values, text("Threads")},
                "Option 'Threads' needs a value: a positive integer", "badOption"},
    FailingCall{"ThreadsZero", 1, {targets, values, text("THREADS"), scalar(0.0)},
                "Option 'Threads' must be a positive integer", "badOption"},
    FailingCall{"ThreadsLogical", 1, {targets, values, text("Threads"), logical()},
                "Option 'Threads' must be a positive integer", "badOption"},
    FailingCall{"ThreadsFraction", 1, {targets, values, text("Threads"), scalar(1.5)},
                "Option 'Threads' must be a positive integer", "badOption"},
    // The inputs' form is checked before the options.
    FailingCall{"EmptyValuesAndUnknownOption", 1, {targets, emptyDouble(0, 0), text("Bogus")},
                "Second arg must not be empty", "empty"}})),
    failingCallName);

// --- calls that succeed -----------------------------------------------------

// What getLambdaGamma returns for one target and all the values.
struct Single {
    double lambda;
    double gamma;
};

Single singleCall(double target, mxArray const* valuesArray)
{
    ArrayPtr const t = mexhost::makeScalar(target);
    ArrayPtr const n = mexhost::makeScalar(static_cast<double>(mxGetNumberOfElements(valuesArray)));
    mexhost::CallResult const result = single().call(2, {t.get(), valuesArray, n.get()});
    if (result.failed) {
        ADD_FAILURE() << "getLambdaGamma failed: " << result.message;
        return {nan, nan};
    }
    return {mxGetPr(result.slots[0].get())[0], mxGetPr(result.slots[1].get())[0]};
}

// A result is a new real double array of the targets' dimensions.
void expectShapedLike(mxArray const* targetsArray, mxArray const* result)
{
    ASSERT_NE(nullptr, result);
    EXPECT_EQ(ClassId::Double, mexhost::classOf(result));
    EXPECT_FALSE(mexhost::isComplex(result));
    EXPECT_EQ(mexhost::dimsOf(targetsArray), mexhost::dimsOf(result));
}

// Calls getLambdaGammaMany with two outputs and compares every element with a
// single call on the same target (the real part, for complex targets).
void expectElementwiseSingle(Inputs const& inputs)
{
    mexhost::CallResult const result = many().call(2, inputs.handles());
    ASSERT_FALSE(result.failed) << result.message;
    ASSERT_EQ(2u, result.slots.size());
    EXPECT_EQ(2, result.arraysCreated);
    mxArray const* const targetsArray = inputs.arrays[0].get();
    expectShapedLike(targetsArray, result.slots[0].get());
    expectShapedLike(targetsArray, result.slots[1].get());
    if (::testing::Test::HasFatalFailure())
        return;
    std::size_t const count = mxGetNumberOfElements(targetsArray);
    for (std::size_t k = 0; k < count; ++k) {
        double const target = mxGetPr(targetsArray)[k];
        SCOPED_TRACE("element " + std::to_string(k) + ", target " + ::testing::PrintToString(target));
        Single const expected = singleCall(target, inputs.arrays[1].get());
        EXPECT_BITS_EQ(expected.lambda, mxGetPr(result.slots[0].get())[k]);
        EXPECT_BITS_EQ(expected.gamma, mxGetPr(result.slots[1].get())[k]);
    }
}

// Targets meant to meet every answer over the worked example's values: the
// smallest and largest values (fixed answer), outside them on either side
// and at infinity (fixed answer), NaN, signed zeros, the midpoint, inside.
std::vector<double> const exampleTargets = {0.1, 0.9, 0.3, 0.5, 0.7, 0.0999, 0.95, -1.0, 2.0,
                                            inf, -inf, nan, 0.0, -0.0, 0.1000001, 0.8999999};

struct ManyCall {
    char const* name;
    std::vector<Maker> inputs;
};

class ManyGoodCalls : public ::testing::TestWithParam<ManyCall> {};

TEST_P(ManyGoodCalls, EachElementIsTheSingleCall)
{
    expectElementwiseSingle(inputsOf(GetParam().inputs));
}

INSTANTIATE_TEST_SUITE_P(GatewayMany, ManyGoodCalls, ::testing::Values(
    ManyCall{"ExampleTargetsRow", {row(exampleTargets), values}},
    ManyCall{"ExampleTargetsColumn", {doubles({exampleTargets.size(), 1}, exampleTargets), values}},
    ManyCall{"TwoByThree", {doubles({2, 3}, {0.3, 0.9, 0.5, nan, 0.1, 2.0}), values}},
    ManyCall{"ThreeDimensions", {doubles({2, 3, 2}, {0.3, 0.9, 0.5, nan, 0.1, 2.0, 0.2, 0.4, 0.6, 0.8, -0.0, 0.45}), values}},
    ManyCall{"OneTarget", {scalar(0.3), values}},
    ManyCall{"ValuesAsMatrix", {row(exampleTargets), doubles({2, 2}, {0.1, 0.9, 0.5, 0.2})}},
    ManyCall{"OneValue", {row({0.5, 0.4, nan, inf}), scalar(0.5)}},
    ManyCall{"EqualValues", {row({2.0, 1.0, 3.0, nan}), row({2.0, 2.0, 2.0})}},
    ManyCall{"NanAmongValues", {row({0.3, 0.1, 0.9, 2.0, nan}), row({0.1, nan, 0.9})}},
    ManyCall{"InfiniteValues", {row({0.3, 0.5, 1e308, -1e308, inf, -inf, nan}), row({-inf, 0.5, inf})}},
    ManyCall{"InfiniteLargest", {row({0.3, 0.5, inf, nan}), row({0.1, 0.5, inf})}},
    ManyCall{"WideValues", {row({-3.0, 0.0, 4.5, 19.9, 16.0, 2.99}), row({-5.0, 0.0, 1.0, 20.0, 3.0})}},
    ManyCall{"ComplexRealPartsRead",
             {[] { return mexhost::makeComplex(1, 3, {0.3, 0.9, 0.6}, {5.0, 6.0, 7.0}); },
              [] { return mexhost::makeComplex(1, 3, {0.1, 0.5, 0.9}, {1.0, 2.0, 3.0}); }}}),
    [](auto const& info) { return std::string(info.param.name); });

// No targets: empty results of the targets' dimensions, and no work.
TEST(GatewayMany, EmptyTargetsGiveEmptyResultsOfTheirShape)
{
    std::vector<std::vector<std::size_t>> const shapes = {{0, 0}, {1, 0}, {0, 3}, {3, 0, 2}, {2, 3, 0}};
    for (auto const& dims : shapes) {
        SCOPED_TRACE(::testing::PrintToString(dims));
        expectElementwiseSingle(inputsOf({doubles(dims, {}), values}));
    }
}

// Slot 1 is always written (there is room for one result even when none is
// asked for), slot 2 only when asked for; lambda does not depend on it.
TEST(GatewayMany, WritesOnlyTheSlotsAskedFor)
{
    Inputs const inputs = inputsOf({row({0.3, 0.5, 0.9}), values});
    for (int outputCount : {0, 1, 2}) {
        SCOPED_TRACE(outputCount);
        mexhost::CallResult const result = many().call(outputCount, inputs.handles());
        ASSERT_FALSE(result.failed) << result.message;
        std::size_t const expectedSlots = outputCount > 1 ? outputCount : 1;
        ASSERT_EQ(expectedSlots, result.slots.size());
        EXPECT_EQ(static_cast<int>(expectedSlots), result.arraysCreated);
        expectShapedLike(inputs.arrays[0].get(), result.slots[0].get());
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_BITS_EQ(singleCall(mxGetPr(inputs.arrays[0].get())[k], inputs.arrays[1].get()).lambda,
                           mxGetPr(result.slots[0].get())[k]);
    }
}

TEST(GatewayMany, InputsAreNotChanged)
{
    std::vector<double> const t = {0.3, 0.9, nan};
    std::vector<double> const x = {0.1, 0.5, 0.9};
    Inputs const inputs = inputsOf({row(t), row(x)});
    ASSERT_FALSE(many().call(2, inputs.handles()).failed);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_BITS_EQ(t[k], mxGetPr(inputs.arrays[0].get())[k]);
        EXPECT_BITS_EQ(x[k], mxGetPr(inputs.arrays[1].get())[k]);
    }
}

// Over generated value sets and targets (uniform inside and around the
// values' range, the values themselves, and the special values), every
// element equals the single call.
TEST(GatewayMany, GeneratedCallsAgreeWithSingleCalls)
{
    std::mt19937_64 random(20240610);
    std::uniform_real_distribution<double> uniform(-2.0, 3.0);
    double const specials[] = {nan, inf, -inf, 0.0, -0.0, 1e308, -1e-300};
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (int round = 0; round < 150; ++round) {
        std::vector<double> x(1 + pick(9));
        for (double& v : x)
            v = pick(12) == 0 ? specials[pick(std::size(specials))] : uniform(random);
        std::vector<double> t(pick(12));
        for (double& v : t) {
            std::size_t const kind = pick(6);
            v = kind == 0 ? x[pick(x.size())] : kind == 1 ? specials[pick(std::size(specials))] : uniform(random);
        }
        SCOPED_TRACE("round " + std::to_string(round));
        expectElementwiseSingle(inputsOf({row(t), row(x)}));
    }
}

TEST(GatewayMany, VersionNamesTheInterface)
{
    EXPECT_STREQ("MATLAB R14 native", many().version());
}

// Threads, in any case of its name: the most threads the call may use; 1
// starts no worker, and every element has the bits of its own call at any
// count, whether the targets share the threads (few values) or each
// target's passes do (many values).
TEST(GatewayMany, ThreadsLimitTheCallNotItsBits)
{
    std::vector<double> manyValues(40000);
    for (std::size_t i = 0; i < manyValues.size(); ++i)
        manyValues[i] = static_cast<double>((i * 7919) % manyValues.size()) / static_cast<double>(manyValues.size());
    std::vector<double> manyTargets(300);
    for (std::size_t k = 0; k < manyTargets.size(); ++k)
        manyTargets[k] = -0.1 + 1.2 * static_cast<double>(k) / static_cast<double>(manyTargets.size());
    struct Problem {
        char const* name;
        Maker targets;
        Maker values;
    };
    Problem const problems[] = {
        {"many targets over few values", row(manyTargets), row({0.0, 0.25, 1.0})},
        {"few targets over many values", row({0.3, 0.999, 0.5}), row(manyValues)},
    };
    setenv("QEL_NUM_THREADS", "8", 1);
    mexhost::runExitFunction(many().function); // as clear does: workers kept by calls before end
    int const before = live_threads::liveThreads();
    for (Problem const& problem : problems) {
        Inputs const plain = inputsOf({problem.targets, problem.values});
        mexhost::CallResult const expected = many().call(2, plain.handles());
        ASSERT_FALSE(expected.failed) << expected.message;
        for (char const* name : {"Threads", "threads", "THREADS"})
            for (double threads : {1.0, 3.0, 8.0, 1000.0}) {
                SCOPED_TRACE(testing::Message() << problem.name << ", " << name << " " << threads);
                Inputs const inputs = inputsOf({problem.targets, problem.values, text(name), scalar(threads)});
                // The workers the call before kept are joined as the file is
                // cleared, but the system may not have reaped them yet.
                mexhost::runExitFunction(many().function);
                ASSERT_EQ(before, live_threads::settledThreads(before));
                ThreadsWatched const watched;
                mexhost::CallResult const result = many().call(2, inputs.handles());
                ASSERT_FALSE(result.failed) << result.message;
                EXPECT_GE(watched.most(), before);
                if (threads < 8) {
                    EXPECT_LE(watched.most(), before + static_cast<int>(threads) - 1);
                }
                for (std::size_t slot = 0; slot < 2; ++slot)
                    for (std::size_t k = 0; k < mxGetNumberOfElements(inputs.arrays[0].get()); ++k)
                        ASSERT_TRUE(testing_bits::sameBits(mxGetPr(expected.slots[slot].get())[k],
                                                           mxGetPr(result.slots[slot].get())[k]))
                            << "slot " << slot << ", element " << k;
            }
    }
    unsetenv("QEL_NUM_THREADS");
    mexhost::runExitFunction(many().function);
    EXPECT_EQ(before, live_threads::settledThreads(before));
}

} // namespace
