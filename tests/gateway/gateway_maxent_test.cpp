// maxentWeights as MATLAB calls it: the built MEX file loaded into the test
// host, its refusals with their messages, and its outputs against the C++
// function they come from, to the bit.

#include "FailingCalls.h"
#include "HostInputs.h"
#include "MexFile.h"
#include "ThreadsWatched.h"

#include "Bits.h"
#include "MaxentWeights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using mexhost::ArrayPtr;
using mexhost::ClassId;
using namespace host_inputs;

// Besides serving as bad input, this is what scalarField returns when it finds no value to read.
double const nan = std::numeric_limits<double>::quiet_NaN();
double const inf = std::numeric_limits<double>::infinity();

// The file object is made on the first call and kept for the whole run, so tests share whatever
// state the loaded file holds, its worker threads included. The suites take this function as an
// argument and not the object.
MexFile const& maxent()
{
    static MexFile const file(QEL_MEX_FILE_maxentWeights);
    return file;
}

// A die's faces and their squares, 6 x 2.
std::vector<double> const diceValues = {1, 2, 3, 4, 5, 6, 1, 4, 9, 16, 25, 36};
// Column-major: the six faces are column 1 and their squares column 2, so a pair of targets sets
// the mean and the second moment.
Maker const dice = doubles({6, 2}, diceValues);
// Mean 4.5 and second moment 21.25 leave a variance of 21.25 - 20.25 = 1, which weights on the six
// faces can meet.
Maker const diceTargets = row({4.5, 21.25});

// --- calls that fail --------------------------------------------------------

Maker const sixOnes = doubles({6, 1}, {1, 1, 1, 1, 1, 1});

// Each case gives its name, the number of outputs asked for, the inputs, the whole message and the
// kind of error. Rows and columns in messages count from 1 over column-major data: the NaN of
// NanInF is value 9 of a 6 x 2 matrix, so row 4, column 2. A prior of one column is reported by
// row alone, one of several by row and column. An unknown option name is quoted up to 63
// characters; at 64 only its length is given. Option names are matched in any case but reported in
// their standard spelling.
INSTANTIATE_TEST_SUITE_P(GatewayMaxent, FailingCalls, ::testing::ValuesIn(failingCallsOf("maxentWeights", maxent, {
    FailingCall{"NoInputs", 1, {}, "Two or three arguments required!", "nargin"},
    FailingCall{"OneInput", 4, {dice}, "Two or three arguments required!", "nargin"},
    FailingCall{"FourInputs", 1, {dice, diceTargets, sixOnes, scalar(1)}, "Too many input arguments.", "nargin"},
    FailingCall{"FiveOutputs", 5, {dice, diceTargets}, "Too many output arguments.", "nargout"},
    FailingCall{"TextF", 1, {text("abc"), diceTargets}, "First arg must be numeric", "notNumeric"},
    FailingCall{"LogicalPrior", 1, {dice, diceTargets, logical()}, "Third arg must be numeric", "notNumeric"},
    FailingCall{"SingleTargets", 1, {dice, numeric(ClassId::Single, 2)}, "Second arg must be of class double", "notDouble"},
    FailingCall{"Int8Prior", 1, {dice, diceTargets, numeric(ClassId::Int8, 6)}, "Third arg must be of class double", "notDouble"},
    FailingCall{"SparseTargets", 1, {dice, sparse({4.5, 21.25})}, "Second arg must not be sparse", "sparse"},
    FailingCall{"EmptyF", 1, {emptyDouble(0, 2), diceTargets}, "First arg must not be empty", "empty"},
    FailingCall{"EmptyTargets", 1, {dice, emptyDouble(0, 2)}, "Second arg must not be empty", "empty"},
    FailingCall{"ThreeDimensionalF", 1, {doubles({2, 1, 2}, {1, 2, 3, 4}), row({1.5, 3.5})},
                "F and targets must be matrices of two dimensions", "sizeMismatch"},
    FailingCall{"TargetsOfThreeColumns", 1, {dice, row({1, 2, 3})}, "Targets must have one column per column of F", "sizeMismatch"},
    FailingCall{"TargetsAsColumn", 1, {dice, doubles({2, 1}, {4.5, 21.25})}, "Targets must have one column per column of F", "sizeMismatch"},
    FailingCall{"PriorOfFiveRows", 1, {dice, diceTargets, row({1, 1, 1, 1, 1})}, "Prior must have one weight per row of F", "sizeMismatch"},
    FailingCall{"NanInF", 1, {doubles({6, 2}, {1, 2, 3, 4, 5, 6, 1, 4, 9, nan, 25, 36}), diceTargets},
                "F must be finite: row 4, column 2", "nonFinite"},
    FailingCall{"InfInF", 1, {doubles({6, 2}, {1, 2, -inf, 4, 5, 6, 1, 4, 9, 16, 25, 36}), diceTargets},
                "F must be finite: row 3, column 1", "nonFinite"},
    FailingCall{"InfTarget", 1, {dice, doubles({2, 2}, {4.5, 3.0, 21.25, inf})}, "Targets must be finite: row 2, column 2", "nonFinite"},
    FailingCall{"NanPrior", 1, {dice, diceTargets, row({1, 1, nan, 1, 1, 1})}, "Prior must be finite: row 3", "nonFinite"},
    FailingCall{"NegativePrior", 1, {dice, diceTargets, row({1, 1, 1, 1, 1, -0.5})}, "Prior must be nonnegative: row 6", "negativePrior"},
    FailingCall{"ZeroPrior", 1, {dice, diceTargets, row({0, 0, 0, 0, 0, 0})}, "Prior must have a positive weight", "zeroPrior"},
    // Replicate priors: n x m, paired with one target set or with m of them.
    FailingCall{"PriorOfFiveRowsTwice", 1, {dice, diceTargets, doubles({5, 2}, std::vector<double>(10, 1.0))},
                "Prior must have one weight per row of F", "sizeMismatch"},
    FailingCall{"TwoSetsThreePriors", 1, {dice, doubles({2, 2}, {4.5, 3.0, 21.25, 9.0}), doubles({6, 3}, std::vector<double>(18, 1.0))},
                "Targets must have one row, or one row per column of prior", "sizeMismatch"},
    FailingCall{"NanInSecondPrior", 1, {dice, diceTargets, doubles({6, 2}, {1, 1, 1, 1, 1, 1, 1, 1, nan, 1, 1, 1})},
                "Prior must be finite: row 3, column 2", "nonFinite"},
    FailingCall{"NegativeInSecondPrior", 1, {dice, diceTargets, doubles({6, 2}, {1, 1, 1, 1, 1, 1, 1, -1, 1, 1, 1, 1})},
                "Prior must be nonnegative: row 2, column 2", "negativePrior"},
    FailingCall{"SecondPriorZero", 1, {dice, diceTargets, doubles({6, 2}, {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0})},
                "Prior must have a positive weight: column 2", "zeroPrior"},
    // Options: the first text input after F and targets starts them.
    FailingCall{"UnknownOption", 1, {dice, diceTargets, text("Thread"), scalar(2)},
                "Unknown option 'Thread' (options: Names, TargetTolerance, Lower, Upper, Sigma, Theta, MaxIterations, Threads)", "unknownOption"},
    FailingCall{"UnknownOptionAfterPrior", 1, {dice, diceTargets, sixOnes, text("TolFun"), scalar(1e-9)},
                "Unknown option 'TolFun' (options: Names, TargetTolerance, Lower, Upper, Sigma, Theta, MaxIterations, Threads)", "unknownOption"},
    FailingCall{"UnknownOptionAfterAKnownOne", 1, {dice, diceTargets, text("threads"), scalar(2), text(""), scalar(1)},
                "Unknown option '' (options: Names, TargetTolerance, Lower, Upper, Sigma, Theta, MaxIterations, Threads)", "unknownOption"},
    FailingCall{"LongUnknownOption", 1, {dice, diceTargets, text(std::string(64, 'x')), scalar(1)},
                "Unknown option of 64 characters (options: Names, TargetTolerance, Lower, Upper, Sigma, Theta, MaxIterations, Threads)", "unknownOption"},
    FailingCall{"LongestShownUnknownOption", 1, {dice, diceTargets, text(std::string(63, 'x')), scalar(1)},
                "Unknown option '" + std::string(63, 'x') + "' (options: Names, TargetTolerance, Lower, Upper, Sigma, Theta, MaxIterations, Threads)", "unknownOption"},
    FailingCall{"NumberWhereANameBelongs", 1, {dice, diceTargets, text("Threads"), scalar(2), scalar(5)},
                "Arg 5 must be an option name (options: Names, TargetTolerance, Lower, Upper, Sigma, Theta, MaxIterations, Threads)", "unknownOption"},
    FailingCall{"NamesNotACell", 1, {dice, diceTargets, text("Names"), text("x")},
                "Option 'Names' must be a cell array of one text for each column of F", "badOption"},
    FailingCall{"NamesTooFew", 1, {dice, diceTargets, text("names"), cell({text("x")})},
                "Option 'Names' must be a cell array of one text for each column of F", "badOption"},
    FailingCall{"NamesNotText", 1, {dice, diceTargets, text("Names"), cell({text("x"), scalar(2)})},
                "Option 'Names' must be a cell array of one text for each column of F", "badOption"},
    FailingCall{"NamesWithoutValue", 1, {dice, diceTargets, text("Names")}, "Option 'Names' needs a value", "badOption"},
    FailingCall{"IntervalsWithTargets", 1, {dice, diceTargets, text("Lower"), row({1, 1})},
                "Targets must be [] with 'Lower' or 'Upper'", "badOption"},
    FailingCall{"NoTargetsNoIntervals", 1, {dice, emptyDouble(0, 0), text("Threads"), scalar(2)},
                "Second arg must not be empty", "empty"},
    FailingCall{"ToleranceWithoutTargets", 1, {dice, emptyDouble(0, 0), text("TargetTolerance"), row({1, 1})},
                "Option 'TargetTolerance' needs targets", "badOption"},
    FailingCall{"LowerOfOneColumn", 1, {dice, emptyDouble(0, 0), text("Lower"), scalar(1)},
                "Option 'Lower' must be a real double matrix with one column per column of F", "badOption"},
    FailingCall{"UpperNaN", 1, {dice, emptyDouble(0, 0), text("Upper"), row({1, nan})},
                "Option 'Upper' must be above -Inf, and not NaN: row 1, column 2", "badOption"},
    FailingCall{"LowerInf", 1, {dice, emptyDouble(0, 0), text("Lower"), row({inf, 1})},
                "Option 'Lower' must be below Inf, and not NaN: row 1, column 1", "badOption"},
    FailingCall{"EndsCrossed", 1, {dice, emptyDouble(0, 0), text("Lower"), row({1, 5}), text("Upper"), row({2, 4})},
                "Option 'Lower' must not exceed 'Upper': row 1, column 2", "badOption"},
    FailingCall{"IntervalRowsUnpaired", 1, {dice, emptyDouble(0, 0), text("Lower"), doubles({2, 2}, {1, 1, 1, 1}),
                                            text("Upper"), doubles({3, 2}, std::vector<double>(6, 30.0))},
                "Options 'Lower' and 'Upper' must have one row, or as many rows as each other", "badOption"},
    FailingCall{"NegativeTolerance", 1, {dice, diceTargets, text("TargetTolerance"), row({0.1, -1})},
                "Option 'TargetTolerance' must be nonnegative, and not NaN: row 1, column 2", "badOption"},
    FailingCall{"ToleranceRows", 1, {dice, diceTargets, text("TargetTolerance"), doubles({2, 2}, {1, 1, 1, 1})},
                "Option 'TargetTolerance' must have one row, or one row per target set", "badOption"},
    FailingCall{"SigmaWithoutTheta", 1, {dice, diceTargets, text("Sigma"), row({1, 1})},
                "Options 'Sigma' and 'Theta' must be given together", "badOption"},
    FailingCall{"ThetaWithoutSigma", 1, {dice, diceTargets, text("Theta"), scalar(1)},
                "Options 'Sigma' and 'Theta' must be given together", "badOption"},
    FailingCall{"SigmaOfOneColumn", 1, {dice, diceTargets, text("Sigma"), scalar(1), text("Theta"), scalar(1)},
                "Option 'Sigma' must be a real double vector of one value per column of F", "badOption"},
    FailingCall{"SigmaMatrix", 1, {dice, diceTargets, text("Sigma"), doubles({2, 2}, {1, 1, 1, 1}), text("Theta"), scalar(1)},
                "Option 'Sigma' must be a real double vector of one value per column of F", "badOption"},
    FailingCall{"SigmaZero", 1, {dice, diceTargets, text("Sigma"), row({1, 0}), text("Theta"), scalar(1)},
                "Option 'Sigma' must be positive and finite: element 2", "badOption"},
    FailingCall{"SigmaInf", 1, {dice, diceTargets, text("Sigma"), row({inf, 1}), text("Theta"), scalar(1)},
                "Option 'Sigma' must be positive and finite: element 1", "badOption"},
    FailingCall{"ThetaText", 1, {dice, diceTargets, text("Sigma"), row({1, 1}), text("Theta"), text("1")},
                "Option 'Theta' must be a real double scalar or vector", "badOption"},
    FailingCall{"ThetaEmpty", 1, {dice, diceTargets, text("Sigma"), row({1, 1}), text("Theta"), emptyDouble(0, 0)},
                "Option 'Theta' must be a real double scalar or vector", "badOption"},
    FailingCall{"ThetaNaN", 1, {dice, diceTargets, text("Sigma"), row({1, 1}), text("Theta"), row({1, nan})},
                "Option 'Theta' must be positive and finite: element 2", "badOption"},
    FailingCall{"ThetaNegative", 1, {dice, diceTargets, text("Sigma"), row({1, 1}), text("Theta"), scalar(-1)},
                "Option 'Theta' must be positive and finite: element 1", "badOption"},
    FailingCall{"PenaltyWithTolerance", 1, {dice, diceTargets, text("TargetTolerance"), row({1, 1}), text("Sigma"),
                                            row({1, 1}), text("Theta"), scalar(1)},
                "Options 'Sigma' and 'Theta' do not combine with 'Lower', 'Upper' or 'TargetTolerance'", "badOption"},
    FailingCall{"PenaltyWithLower", 1, {dice, emptyDouble(0, 0), text("Lower"), row({1, 1}), text("Sigma"),
                                        row({1, 1}), text("Theta"), scalar(1)},
                "Options 'Sigma' and 'Theta' do not combine with 'Lower', 'Upper' or 'TargetTolerance'", "badOption"},
    FailingCall{"PenaltyWithTargetSets", 1, {dice, doubles({2, 2}, {4, 4, 20, 20}), text("Sigma"), row({1, 1}),
                                             text("Theta"), scalar(1)},
                "Options 'Sigma' and 'Theta' take one target set and one prior column", "badOption"},
    FailingCall{"PenaltyWithPriorColumns", 1, {dice, diceTargets, doubles({6, 2}, std::vector<double>(12, 1.0)),
                                               text("Sigma"), row({1, 1}), text("Theta"), scalar(1)},
                "Options 'Sigma' and 'Theta' take one target set and one prior column", "badOption"},
    FailingCall{"OptionWithoutValue", 1, {dice, diceTargets, text("threads")},
                "Option 'Threads' needs a value: a positive integer", "badOption"},
    FailingCall{"LastOptionWithoutValue", 1, {dice, diceTargets, sixOnes, text("Threads"), scalar(2), text("MAXITERATIONS")},
                "Option 'MaxIterations' needs a value: a positive integer", "badOption"},
    FailingCall{"OptionNameAsValue", 1, {dice, diceTargets, text("Threads"), text("MaxIterations"), scalar(2)},
                "Option 'Threads' must be a positive integer", "badOption"},
    // Text never starts the options before targets; a positional input past
    // the prior is one too many, options or not.
    FailingCall{"OptionInPlaceOfTargets", 1, {dice, text("Threads"), scalar(2)}, "Second arg must be numeric", "notNumeric"},
    FailingCall{"FourPositionalAndAnOption", 1, {dice, diceTargets, sixOnes, scalar(1), text("Threads"), scalar(2)},
                "Too many input arguments.", "nargin"},
    // The inputs' form is checked before the options, their values after.
    FailingCall{"BadFormBeforeBadOption", 1, {dice, row({1, 2, 3}), text("Bogus")}, "Targets must have one column per column of F", "sizeMismatch"},
    FailingCall{"BadOptionBeforeBadValues", 1, {dice, row({nan, 1}), text("Bogus"), scalar(1)},
                "Unknown option 'Bogus' (options: Names, TargetTolerance, Lower, Upper, Sigma, Theta, MaxIterations, Threads)", "unknownOption"}})),
    failingCallName);

// A value that neither option takes: each a positive integer's near miss.
struct BadValue {
    // Joined to the option's name to make the test's name, so it must be unique in the table and
    // hold only letters and digits.
    char const* name;
    Maker value;
};

// Crosses the 14 values with the two options for 28 calls. Both options share one rule and one
// wording, so the expected message differs only in the option's name.
std::vector<FailingCall> badOptionValues()
{
    // The fractions catch a conversion that truncates: 2.5 would pass as 2, and 0.999 would become
    // 0. The logical, text, row, complex and sparse entries are refused for their form, some of
    // them though their value is a plain 2. Infinity is refused, while a huge finite value such as
    // 1e300 is accepted, as the MaxIterations test shows.
    BadValue const values[] = {
        {"Zero", scalar(0)},
        {"Negative", scalar(-2)},
        {"BelowOne", scalar(0.999)},
        {"Fraction", scalar(2.5)},
        {"Nan", scalar(nan)},
        {"Infinite", scalar(inf)},
        {"NegativeInt8", numericScalar(ClassId::Int8, -3)},
        {"FractionSingle", numericScalar(ClassId::Single, 1.5)},
        {"Logical", logical()},
        {"Text", text("2")},
        {"Row", row({2, 2})},
        {"Empty", emptyDouble(0, 0)},
        {"Complex", [] { return mexhost::makeComplex(1, 1, {2.0}, {1.0}); }},
        {"Sparse", [] { return mexhost::makeSparse(1, 1, {2.0}); }},
    };
    std::vector<FailingCall> calls;
    // The name is held as a std::string so that the joins below build strings.
    for (std::string const option : {"MaxIterations", "Threads"})
        for (BadValue const& bad : values)
            calls.push_back({option + bad.name, 1, {dice, diceTargets, text(option), bad.value},
                             "Option '" + option + "' must be a positive integer", "badOption"});
    return calls;
}

// A suite of its own, so that the generated names, such as ThreadsZero, stay apart from those of
// the list above.
INSTANTIATE_TEST_SUITE_P(GatewayMaxentOptions, FailingCalls,
                         ::testing::ValuesIn(failingCallsOf("maxentWeights", maxent, badOptionValues())),
                         failingCallName);

// --- calls that succeed -----------------------------------------------------

// What the C++ function answers for target set s of the call's inputs.
struct Expected {
    // One result per solve, and one column of weights per solve, end to end in the same order.
    std::vector<qel::MaxentResult> results;
    std::vector<double> weights;
};

// Calls the C++ function directly on the data that a test also passes through the MEX file, so
// both sides solve the same problem. The options are taken by value, so the change made here does
// not reach the caller's copy.
Expected expectedOf(std::vector<double> const& f, std::size_t rows, std::size_t cols,
                    std::vector<double> const& targets, std::size_t sets, std::vector<double> const& prior,
                    qel::MaxentOptions options = {})
{
    // Without it expectOutputsOf would find no cols x cols covariance to compare.
    options.covariance = true; // as the gateway asks for output
    // An empty prior stands for the uniform one and counts as a single column; otherwise the
    // columns follow from the size, as 18 values over 6 rows make 3.
    std::size_t const priors = prior.empty() ? 1 : prior.size() / rows;
    // One target set against three prior columns makes three solves, and so do three sets paired
    // with three columns.
    std::size_t const solves = qel::maxentSolveCount(sets, priors);
    Expected e;
    // Both buffers get their full size first, because the function writes through bare pointers
    // and cannot grow them.
    e.results.resize(solves);
    e.weights.resize(rows * solves);
    // The view only points into the caller's vectors, which outlive the call below. A null prior
    // means uniform weights.
    qel::MaxentProblemView const view{f.data(), rows, cols, prior.empty() ? nullptr : prior.data(), priors};
    qel::maxentWeightsMany(view, targets.data(), sets, e.weights.data(), e.results.data(), options);
    return e;
}

// Reads one number from field name of struct element s. A missing field, or one that does not hold
// exactly one element, is recorded as a failure and answered with NaN, so the caller can go on to
// check the other fields.
double scalarField(mxArray const* output, std::size_t s, char const* name)
{
    mxArray const* const field = mexhost::fieldOf(output, s, name);
    // The null test must come first, as the element count is read from the same pointer.
    if (field == nullptr || mxGetNumberOfElements(field) != 1) {
        ADD_FAILURE() << "no scalar field " << name;
        return nan;
    }
    return mxGetPr(field)[0];
}

// All four outputs against the C++ function's answers.
void expectOutputsOf(mexhost::CallResult const& result, Expected const& e, std::size_t rows, std::size_t cols,
                     bool penalised = false)
{
    // An ASSERT here returns from this helper only, not from the test that called it. A test that
    // goes on to read the result must check for a fatal failure itself.
    ASSERT_FALSE(result.failed) << result.message;
    // The number of solves, which exceeds the number of target sets when one set meets several
    // prior columns.
    std::size_t const sets = e.results.size();
    // The checks below read all four slots, so the call must have asked for four outputs.
    ASSERT_EQ(4u, result.slots.size());
    mxArray const* const p = result.slots[0].get();
    mxArray const* const lambda = result.slots[1].get();
    mxArray const* const flags = result.slots[2].get();
    mxArray const* const output = result.slots[3].get();
    // The shapes are asserted before any element is read, since the loops below index by the
    // expected sizes and would otherwise run past a smaller array.
    ASSERT_EQ((std::vector<std::size_t>{rows, sets}), mexhost::dimsOf(p));
    ASSERT_EQ((std::vector<std::size_t>{cols, sets}), mexhost::dimsOf(lambda));
    ASSERT_EQ((std::vector<std::size_t>{1, sets}), mexhost::dimsOf(flags));
    ASSERT_EQ(ClassId::Struct, mexhost::classOf(output));
    ASSERT_EQ((std::vector<std::size_t>{1, sets}), mexhost::dimsOf(output));
    // The comparison of the two lists includes the order of the fields, so a field added to the
    // struct, removed or moved must be changed here too.
    std::vector<std::string> fields = {"iterations", "residual", "logNormaliser", "effectiveSampleSize",
                                       "zeroWeights", "dropped", "relativeEntropy", "conflict", "singleFixes",
                                       "binding", "covariance", "message"};
    // The penalised fit adds its two fields at the end; other calls must not have them at all.
    if (penalised) {
        fields.push_back("chi2");
        fields.push_back("theta");
    }
    EXPECT_EQ(fields, mexhost::fieldNamesOf(output));
    // Stops at the first weight that differs, as a call may have 70,000 of them.
    for (std::size_t i = 0; i < rows * sets; ++i)
        ASSERT_TRUE(testing_bits::sameBits(e.weights[i], mxGetPr(p)[i])) << "weight " << i;
    for (std::size_t s = 0; s < sets; ++s) {
        SCOPED_TRACE("target set " + std::to_string(s));
        qel::MaxentResult const& r = e.results[s];
        // Column s of the multipliers belongs to solve s, so the one for feature k is at s * cols
        // + k.
        for (std::size_t k = 0; k < cols; ++k)
            EXPECT_BITS_EQ(r.lambda[k], mxGetPr(lambda)[s * cols + k]);
        // The exit flag is the numeric value of the status, stored as a double like the other
        // numbers.
        EXPECT_EQ(static_cast<double>(static_cast<int>(r.status)), mxGetPr(flags)[s]);
        EXPECT_EQ(r.iterations, scalarField(output, s, "iterations"));
        EXPECT_BITS_EQ(r.residual, scalarField(output, s, "residual"));
        EXPECT_BITS_EQ(r.logNormaliser, scalarField(output, s, "logNormaliser"));
        EXPECT_BITS_EQ(r.effectiveSampleSize, scalarField(output, s, "effectiveSampleSize"));
        EXPECT_EQ(static_cast<double>(r.zeroWeights), scalarField(output, s, "zeroWeights"));
        EXPECT_BITS_EQ(r.relativeEntropy, scalarField(output, s, "relativeEntropy"));
        // Read only here, because scalarField would report the missing fields as failures in a
        // call without a penalty.
        if (penalised) {
            EXPECT_BITS_EQ(r.chi2, scalarField(output, s, "chi2"));
            EXPECT_BITS_EQ(r.theta, scalarField(output, s, "theta"));
        }
        // Columns from 1, as rows.
        for (auto const& [field, columns] : {std::pair{"dropped", &r.dropped}, std::pair{"conflict", &r.conflict},
                                             std::pair{"singleFixes", &r.singleFixes}}) {
            mxArray const* const listed = mexhost::fieldOf(output, s, field);
            // Ends the helper before dimsOf and mxGetPr are given a null array.
            ASSERT_NE(nullptr, listed) << field;
            // An empty list must come out as 1 x 0, not merely as some array without elements.
            ASSERT_EQ((std::vector<std::size_t>{1, columns->size()}), mexhost::dimsOf(listed)) << field;
            // The C++ function counts columns from 0 and MATLAB from 1, so a dropped column 1 is
            // reported as 2.
            for (std::size_t j = 0; j < columns->size(); ++j)
                EXPECT_EQ(static_cast<double>((*columns)[j] + 1), mxGetPr(listed)[j]) << field;
        }
        mxArray const* const binding = mexhost::fieldOf(output, s, "binding");
        ASSERT_NE(nullptr, binding);
        ASSERT_EQ((std::vector<std::size_t>{1, r.binding.size()}), mexhost::dimsOf(binding));
        // These are marks, one for each column, and not column numbers, so they are passed on
        // without adding 1: -1 where the lower end binds and 1 where the upper one does.
        for (std::size_t k = 0; k < r.binding.size(); ++k)
            EXPECT_EQ(static_cast<double>(r.binding[k]), mxGetPr(binding)[k]);
        mxArray const* const covariance = mexhost::fieldOf(output, s, "covariance");
        ASSERT_NE(nullptr, covariance);
        ASSERT_EQ((std::vector<std::size_t>{cols, cols}), mexhost::dimsOf(covariance));
        // Guards the loop below, which indexes the C++ result by cols * cols as well as the array.
        ASSERT_EQ(cols * cols, r.covariance.size());
        for (std::size_t j = 0; j < cols * cols; ++j)
            EXPECT_BITS_EQ(r.covariance[j], mxGetPr(covariance)[j]);
        mxArray const* const message = mexhost::fieldOf(output, s, "message");
        ASSERT_NE(nullptr, message);
        // The class is checked first, so that textOf is compared only as the text of a real
        // character array.
        EXPECT_EQ(ClassId::Char, mexhost::classOf(message));
        EXPECT_EQ(r.message, mexhost::textOf(message));
    }
}

TEST(GatewayMaxent, DiceOutputsAreTheFunctionsAnswers)
{
    Inputs const inputs = inputsOf({dice, diceTargets});
    Expected const e = expectedOf(diceValues, 6, 2, {4.5, 21.25}, 1, {});
    // Makes sure that the comparison is about a solved problem and not about two equal failures.
    ASSERT_EQ(qel::MaxentStatus::converged, e.results[0].status);
    mexhost::CallResult const result = maxent().call(4, inputs.handles());
    expectOutputsOf(result, e, 6, 2);
    // With one target set each of the 12 fields is made once. The count is exact, so a temporary
    // array made along the way would fail it.
    EXPECT_EQ(4 + 12, result.arraysCreated); // the outputs and the struct's fields
}

// Sets of targets as rows, each solved alone: met, on a face, refused.
TEST(GatewayMaxent, TargetSetsAreRowsOfTargets)
{
    // Read by rows the sets are (4.5, 21.25), (3, 9) and (9, 0). The second has variance 9 - 9 =
    // 0, so all weight must sit on face 3. The third asks for a mean above the largest face.
    std::vector<double> const t = {4.5, 3.0, 9.0, 21.25, 9.0, 0.0}; // 3 x 2, column-major
    std::vector<double> const prior = {1, 2, 3, 3, 2, 1};
    Inputs const inputs = inputsOf({dice, doubles({3, 2}, t), row(prior)});
    Expected const e = expectedOf(diceValues, 6, 2, t, 3, prior);
    // The three statuses are pinned on the C++ side, so the call is known to mix outcomes: a
    // refused set must not spoil the answers of the sets beside it.
    EXPECT_EQ(qel::MaxentStatus::converged, e.results[0].status);
    EXPECT_EQ(qel::MaxentStatus::boundary, e.results[1].status);
    EXPECT_EQ(qel::MaxentStatus::infeasible, e.results[2].status);
    expectOutputsOf(maxent().call(4, inputs.handles()), e, 6, 2);
}

// Replicate priors as columns: each against the one target set, or
// column j against target set j.
TEST(GatewayMaxent, PriorColumnsAreSolvesOfTheirOwn)
{
    // By columns: a peaked prior, one with no weight on faces 1 and 6, and the uniform one.
    std::vector<double> const priors = {1, 2, 3, 3, 2, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1}; // 6 x 3
    // The targets suit even the second prior: over faces 2 to 5 with mean 3.5 the second moment
    // can run from 12.5 (faces 3 and 4) to 14.5 (faces 2 and 5), and 14 lies between.
    Expected const oneSet = expectedOf(diceValues, 6, 2, {3.5, 14.0}, 1, priors);
    EXPECT_EQ(qel::MaxentStatus::converged, oneSet.results[1].status);
    expectOutputsOf(maxent().call(4, inputsOf({dice, row({3.5, 14.0}), doubles({6, 3}, priors)}).handles()), oneSet,
                    6, 2);
    std::vector<double> const t = {4.5, 3.0, 1.0, 21.25, 9.0, 1.0}; // 3 x 2: met; the point masses at 3 and at 1
    // The pairing matters here: the third set needs all weight on face 1, which the third prior
    // column allows, while the second gives that face no weight at all.
    Expected const paired = expectedOf(diceValues, 6, 2, t, 3, priors);
    EXPECT_EQ(qel::MaxentStatus::converged, paired.results[0].status);
    EXPECT_EQ(qel::MaxentStatus::boundary, paired.results[1].status);
    EXPECT_EQ(qel::MaxentStatus::boundary, paired.results[2].status);
    expectOutputsOf(maxent().call(4, inputsOf({dice, doubles({3, 2}, t), doubles({6, 3}, priors)}).handles()), paired,
                    6, 2);
}

// A row vector with a single target is one feature; [] is the uniform
// prior; a repeated column is dropped and reported from 1.
TEST(GatewayMaxent, ShapesOfTheCall)
{
    std::vector<double> const x = {0.1, 0.5, 0.9, 0.2};
    // Both calls below are held against the same 4 x 1 problem.
    Expected const one = expectedOf(x, 4, 1, {0.3}, 1, {});
    // F arrives as 1 x 4. Read literally it would be one row of four features and would need four
    // targets; the single target makes it four rows of one feature.
    expectOutputsOf(maxent().call(4, inputsOf({row(x), scalar(0.3)}).handles()), one, 4, 1);
    expectOutputsOf(maxent().call(4, inputsOf({doubles({4, 1}, x), scalar(0.3), emptyDouble(0, 0)}).handles()),
                    one, 4, 1);
    // Appending the column to itself gives a 4 x 2 matrix with two equal columns, and equal
    // targets keep the problem solvable.
    std::vector<double> twice(x);
    twice.insert(twice.end(), x.begin(), x.end());
    Expected const repeated = expectedOf(twice, 4, 2, {0.3, 0.3}, 1, {});
    // The repeat has index 1 here, so the call must report it as column 2.
    ASSERT_EQ((std::vector<std::size_t>{1}), repeated.results[0].dropped);
    expectOutputsOf(maxent().call(4, inputsOf({doubles({4, 2}, twice), row({0.3, 0.3})}).handles()), repeated, 4, 2);
}

// Slot 1 always, the others only when asked for; p does not depend on them.
TEST(GatewayMaxent, WritesOnlyTheSlotsAskedFor)
{
    Inputs const inputs = inputsOf({dice, diceTargets});
    Expected const e = expectedOf(diceValues, 6, 2, {4.5, 21.25}, 1, {});
    // The loop stops at 3 because the fourth output is a struct whose fields are arrays too, which
    // would break the simple count below.
    for (int outputCount : {0, 1, 2, 3}) {
        SCOPED_TRACE(outputCount);
        mexhost::CallResult const result = maxent().call(outputCount, inputs.handles());
        ASSERT_FALSE(result.failed) << result.message;
        // A call with no outputs asked for still makes the first one, as MATLAB needs it for ans;
        // so 0 and 1 both expect one array.
        int const expected = outputCount > 1 ? outputCount : 1;
        // Equality, so an output that was not asked for must not even be created.
        EXPECT_EQ(expected, result.arraysCreated);
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_BITS_EQ(e.weights[i], mxGetPr(result.slots[0].get())[i]);
    }
}

// MATLAB may share an input's data with other variables, so a MEX file must not write to it.
TEST(GatewayMaxent, InputsAreNotChanged)
{
    // The zero weight in row 3 is included so that a row left out of the solve is checked as well.
    std::vector<double> const prior = {1, 2, 0, 3, 2, 1};
    Inputs const inputs = inputsOf({dice, diceTargets, row(prior)});
    ASSERT_FALSE(maxent().call(4, inputs.handles()).failed);
    // Compared by bits, so that even a change from 0 to negative zero would be seen.
    for (std::size_t i = 0; i < diceValues.size(); ++i)
        EXPECT_BITS_EQ(diceValues[i], mxGetPr(inputs.arrays[0].get())[i]);
    EXPECT_BITS_EQ(21.25, mxGetPr(inputs.arrays[1].get())[1]);
    for (std::size_t i = 0; i < prior.size(); ++i)
        EXPECT_BITS_EQ(prior[i], mxGetPr(inputs.arrays[2].get())[i]);
}

TEST(GatewayMaxent, VersionNamesTheInterface)
{
    // Compares the text and not the pointers.
    EXPECT_STREQ("MATLAB R14 native", maxent().version());
}

// Long inputs are scanned in blocks: the first value that is not finite is
// named wherever it lies, about a block's ends, in the rest after the last
// whole block, or after one that only looks like it (the largest finite
// values, subnormals, negative zeros).
TEST(GatewayMaxent, FirstNonFiniteRowOfLongInputs)
{
    // 2051 = 4 * 512 + 3, so with blocks of 512 three values are left after the last whole block.
    std::size_t const rows = 2051;
    std::vector<double> column(rows);
    // All of these are finite but awkward. A scan that added the values up would overflow to
    // infinity on two of the largest, and the subnormals and negative zeros have unusual bit
    // patterns of their own.
    for (std::size_t i = 0; i < rows; ++i)
        column[i] = i % 4 == 0 ? std::numeric_limits<double>::max() : i % 4 == 1 ? -0.0 : i % 4 == 2 ? 4.9e-324 : -1.5;
    // A NaN with its sign bit turned over, so a test on the bits has to ignore the sign.
    double const negativeNan = -std::numeric_limits<double>::quiet_NaN();
    struct Planted {
        std::size_t at; // 0-based row
        double value;
    };
    // The rows sit on both sides of multiples of 512 (511 and 512, 2047 and 2048), at the very
    // start, and at the last row of all.
    Planted const planted[] = {{0, nan},    {511, inf},  {512, -inf}, {1023, negativeNan},
                               {1536, nan}, {2047, inf}, {2048, nan}, {2050, -inf}};
    for (Planted const& bad : planted) {
        SCOPED_TRACE(bad.at);
        std::vector<double> f = column;
        f[bad.at] = bad.value;
        // For row 511 the later NaN falls at 518, in the next block; for row 0 it falls in the
        // same one. Rows 2047 and beyond have no room for it and are tested alone.
        if (bad.at + 7 < rows)
            f[bad.at + 7] = nan; // a later one is not named
        Inputs const inputs = inputsOf({doubles({rows, 1}, f), scalar(0.5)});
        mexhost::CallResult const result = maxent().call(1, inputs.handles());
        EXPECT_TRUE(result.failed);
        EXPECT_EQ("F must be finite: row " + std::to_string(bad.at + 1) + ", column 1", result.message);
    }
    // The same column without a planted value must be accepted, which shows that the failures
    // above came from the planted values. Only acceptance is checked, not how the solve ends.
    Inputs const finite = inputsOf({doubles({rows, 1}, column), scalar(0.5)});
    EXPECT_FALSE(maxent().call(1, finite.handles()).failed);
}

// A large call's values are scanned in pieces over the threads: each input's
// first bad value is named wherever it lies about the pieces' ends and the
// columns' (a later one is not), on one thread as on eight; among a prior's
// bad weights one that is not finite is named before any below 0.
TEST(GatewayMaxent, FirstBadValueOfLargeInputsOnAnyThreads)
{
    // More than one piece's worth of values: the cases below plant faults around 32768 and 65536,
    // and around 70000, where the second column starts.
    std::size_t const rows = 70000; // two columns: 140,000 values
    struct Planted {
        int input;             // 0 F, 2 the prior
        // Runs in step with value: value[j] is planted at at[j].
        std::vector<std::size_t> at; // indices, column-major
        std::vector<double> value;
        char const* message;
    };
    // An index becomes a row and column by division by 70000: 100000 leaves 30000, so it is row
    // 30001, column 2. In the case of 65535 and 65536 the negative weight comes first, yet the NaN
    // after it is named, since the whole prior is searched for values that are not finite before
    // signs matter.
    Planted const cases[] = {
        {0, {0, 9}, {nan, inf}, "F must be finite: row 1, column 1"},
        {0, {32767, 32768}, {-inf, nan}, "F must be finite: row 32768, column 1"},
        {0, {32768, 65536}, {nan, nan}, "F must be finite: row 32769, column 1"},
        {0, {70000, 139999}, {inf, nan}, "F must be finite: row 1, column 2"},
        {0, {139999}, {nan}, "F must be finite: row 70000, column 2"},
        {2, {40000}, {-1.0}, "Prior must be nonnegative: row 40001, column 1"},
        {2, {65535, 65536}, {-4.9e-324, nan}, "Prior must be finite: row 65537, column 1"},
        {2, {100, 100000}, {-2.0, inf}, "Prior must be finite: row 30001, column 2"},
        {2, {32768, 50000}, {nan, -1.0}, "Prior must be finite: row 32769, column 1"},
        {2, {139999}, {-0.5}, "Prior must be nonnegative: row 70000, column 2"},
    };
    std::vector<double> f(2 * rows), prior(2 * rows, 1.0);
    // 70000 is a multiple of 7, so both columns run through 0 to 6 a whole number of times and are
    // equal. Their mean is 3, the target, so the unspoilt call at the end of the loop has an
    // answer.
    for (std::size_t i = 0; i < 2 * rows; ++i)
        f[i] = static_cast<double>(i % 7);
    for (char const* threads : {"1", "8"}) {
        // Changes the environment of the test process itself, where the loaded file runs; the last
        // argument replaces any value already set.
        setenv("QEL_NUM_THREADS", threads, 1);
        for (Planted const& bad : cases) {
            SCOPED_TRACE(testing::Message() << threads << " threads: " << bad.message);
            // Starts from a fresh copy for each case, so that faults planted earlier do not carry
            // over. The other input stays good.
            std::vector<double> values = bad.input == 0 ? f : prior;
            for (std::size_t j = 0; j < bad.at.size(); ++j)
                values[bad.at[j]] = bad.value[j];
            Inputs const inputs = inputsOf({doubles({rows, 2}, bad.input == 0 ? values : f), row({3.0, 3.0}),
                                            doubles({rows, 2}, bad.input == 2 ? values : prior)});
            mexhost::CallResult const result = maxent().call(1, inputs.handles());
            EXPECT_TRUE(result.failed);
            EXPECT_EQ(bad.message, result.message);
        }
        // The unspoilt inputs must pass at each thread count, or the refusals above would prove
        // little.
        Inputs const inputs = inputsOf({doubles({rows, 2}, f), row({3.0, 3.0}), doubles({rows, 2}, prior)});
        EXPECT_FALSE(maxent().call(1, inputs.handles()).failed);
    }
    // Reached even when checks fail, because the loop uses EXPECT only; later tests then do not
    // inherit the thread count.
    unsetenv("QEL_NUM_THREADS");
}

// The prior is scanned in blocks too: the first negative weight is named
// wherever it lies among negative zeros, subnormals and zeros, and a column
// whose only positive weight is the least subnormal, at a block's end or
// in the rest after it, is not all zero.
TEST(GatewayMaxent, FirstNegativeAndPositivePriorWeightOfLongInputs)
{
    // 1030 = 2 * 512 + 6, so there are rows after the last whole block of 512.
    std::size_t const rows = 1030;
    std::vector<double> f(rows);
    for (std::size_t i = 0; i < rows; ++i)
        f[i] = static_cast<double>(i % 3);
    std::vector<double> column(rows);
    // Negative zero is an allowed weight, so looking at the sign bit alone would wrongly name row
    // 1. Every third row has weight 2, which gives the column a positive total.
    for (std::size_t i = 0; i < rows; ++i)
        column[i] = i % 3 == 0 ? -0.0 : i % 3 == 1 ? 4.9e-324 : 2.0;
    // Start and end of blocks, the first row after the last whole block, and the last row.
    for (std::size_t at : {0u, 511u, 512u, 1023u, 1024u, 1029u}) {
        SCOPED_TRACE(at);
        std::vector<double> prior(column);
        prior.insert(prior.end(), column.begin(), column.end()); // two columns
        // The negative value closest to zero, planted in the second column while the first stays
        // valid, so the reported row must be counted from the start of its own column.
        prior[rows + at] = -4.9e-324;
        // At 1029 there are no rows left for a later one.
        if (at + 3 < rows)
            prior[rows + at + 3] = -1.0; // a later one is not named
        Inputs const inputs = inputsOf({doubles({rows, 1}, f), scalar(1.0), doubles({rows, 2}, prior)});
        mexhost::CallResult const result = maxent().call(1, inputs.handles());
        EXPECT_TRUE(result.failed);
        EXPECT_EQ("Prior must be nonnegative: row " + std::to_string(at + 1) + ", column 2", result.message);
    }
    // The last rows of both whole blocks, then the first and last rows of the remainder.
    for (std::size_t at : {511u, 1023u, 1024u, 1029u}) {
        SCOPED_TRACE(at);
        std::vector<double> prior(rows, 0.0);
        // Alternates the two zeros, so neither may be taken for a weight.
        for (std::size_t i = 0; i < rows; i += 2)
            prior[i] = -0.0;
        prior[at] = 4.9e-324;
        // Only row at has weight, so the only mean within reach is its own value of f, which is at
        // % 3: 1 for row 511 and 0 for row 1023.
        Inputs const inputs = inputsOf({doubles({rows, 1}, f), scalar(static_cast<double>(at % 3)), doubles({rows, 1}, prior)});
        mexhost::CallResult const result = maxent().call(1, inputs.handles());
        EXPECT_FALSE(result.failed) << result.message;
    }
    // Negative zeros alone count as no weight, and with a single prior column the message names no
    // column.
    std::vector<double> zeros(rows, -0.0);
    Inputs const none = inputsOf({doubles({rows, 1}, f), scalar(1.0), doubles({rows, 1}, zeros)});
    EXPECT_EQ("Prior must have a positive weight", maxent().call(1, none.handles()).message);
}

// With several inputs bad at once the call names the first fault in the
// order of the checks (the form of the call, the options, then the values:
// F, the targets, a prior weight not finite, one below 0, a column without
// weight), wherever each lies and whatever the threads; F may be logical.
TEST(GatewayMaxent, FirstFaultOfSeveralBadInputsOnAnyThreads)
{
    // Says where one bad value goes; a case may hold several, and they are written in list order.
    struct Planted {
        int input; // 0 F, 1 the targets, 2 the prior
        std::size_t row; // from 0; last: the last row
        std::size_t col;
        double value;
    };
    // A marker and not an index: the cases are written once but run with 6 and with 70000 rows, so
    // the last row is worked out only when the value is planted.
    std::size_t const last = static_cast<std::size_t>(-1);
    struct Case {
        char const* name;
        std::vector<Planted> planted;
        std::size_t priors;          // prior columns, 0 for none
        bool logicalF;
        std::vector<Maker> options;
        int reshaped;                // 0: none; 1: targets of three columns; 2: a prior a row short
        // A function of the row count, since faults in the last row are reported with a number
        // that differs between the two sizes.
        std::function<std::string(std::size_t rows)> message;
    };
    // For messages that read the same at both sizes. The text is captured by value, as the inner
    // function outlives this call.
    auto const fixed = [](std::string text) { return [text](std::size_t) { return text; }; };
    // Puts the row count between the two parts: with 6 rows the fault in the last row is reported
    // as row 6.
    auto const lastRow = [](std::string before, std::string after) {
        return [before, after](std::size_t rows) { return before + std::to_string(rows) + after; };
    };
    // Most cases pair a fault that comes later in the order of checks with one that comes earlier,
    // often placed so that a single pass over the data would meet the wrong one first. In the case
    // of a column without weight, the second prior column is zero but for -0.5 in its last row,
    // and the negative weight is what is named.
    Case const cases[] = {
        {"NaN in F and in the prior", {{2, 0, 0, nan}, {0, 3, 1, nan}}, 1, false, {}, 0,
         fixed("F must be finite: row 4, column 2")},
        {"Inf at F's end, a negative weight first", {{2, 0, 0, -1.0}, {0, last, 1, inf}}, 1, false, {}, 0,
         lastRow("F must be finite: row ", ", column 2")},
        {"NaN in F's first column after one in its second's place", {{0, 4, 1, nan}, {0, last, 0, -inf}}, 0, false, {}, 0,
         lastRow("F must be finite: row ", ", column 1")},
        {"an Inf target and a NaN weight", {{1, 0, 1, inf}, {2, 2, 0, nan}}, 1, false, {}, 0,
         fixed("Targets must be finite: row 1, column 2")},
        {"a negative weight before a NaN one", {{2, 1, 0, -2.0}, {2, last, 0, nan}}, 1, false, {}, 0,
         lastRow("Prior must be finite: row ", "")},
        {"a negative weight before an Inf in the next column", {{2, 0, 0, -2.0}, {2, 3, 1, inf}}, 2, false, {}, 0,
         fixed("Prior must be finite: row 4, column 2")},
        {"a column without weight before a negative weight", {{2, last, 1, -0.5}}, 2, false, {}, 3,
         lastRow("Prior must be nonnegative: row ", ", column 2")},
        {"a negative zero is no fault, a negative subnormal is", {{2, 0, 0, -0.0}, {2, 5, 0, -4.9e-324}}, 1, false, {}, 0,
         fixed("Prior must be nonnegative: row 6")},
        {"a prior a row short and NaN in F", {{0, 0, 0, nan}}, 1, false, {}, 2,
         fixed("Prior must have one weight per row of F")},
        {"targets of three columns and NaN in F", {{0, 0, 0, nan}}, 0, false, {}, 1,
         fixed("Targets must have one column per column of F")},
        {"a bad option and NaN in F", {{0, 0, 0, nan}}, 0, false, {text("Names"), text("x")}, 0,
         fixed("Option 'Names' must be a cell array of one text for each column of F")},
        {"a bad sigma and a NaN weight", {{2, 0, 0, nan}}, 1, false,
         {text("Sigma"), row({1.0, -1.0}), text("Theta"), scalar(0.1)}, 0,
         fixed("Option 'Sigma' must be positive and finite: element 2")},
        {"a logical F and a NaN weight", {{2, 1, 0, nan}}, 1, true, {}, 0, fixed("Prior must be finite: row 2")},
        {"a logical F, an Inf target and a negative weight", {{1, 0, 0, -inf}, {2, 0, 0, -1.0}}, 1, true, {}, 0,
         fixed("Targets must be finite: row 1, column 1")},
        {"a logical F and a column without weight", {}, 2, true, {}, 3,
         fixed("Prior must have a positive weight: column 2")},
    };
    // A small call and one large enough for the values to be scanned in pieces over the threads.
    for (std::size_t rows : {std::size_t(6), std::size_t(70000)}) {
        std::vector<double> f(2 * rows), prior(2 * rows, 1.0);
        // Only 0 and 1, so that the same values can be passed as a logical F without loss.
        for (std::size_t i = 0; i < 2 * rows; ++i)
            f[i] = static_cast<double>(i % 2);
        for (char const* threads : {"1", "8"}) {
            setenv("QEL_NUM_THREADS", threads, 1);
            for (Case const& c : cases) {
                SCOPED_TRACE(testing::Message() << rows << " rows, " << threads << " threads: " << c.name);
                // Indexed by Planted::input, so the order F, targets, prior must stay.
                std::vector<double> values[3] = {f, {0.5, 0.5}, prior};
                // Keeps as many columns as the case has; with none the vector is empty, and no
                // prior is passed further down.
                values[2].resize(rows * c.priors);
                // Value 3 empties each prior column after the first. It needs a case with at least
                // one prior column, or the range would start past the end. It runs before the
                // planting, so that a value can still be put in an emptied column.
                if (c.reshaped == 3)
                    std::fill(values[2].begin() + static_cast<std::ptrdiff_t>(rows), values[2].end(), 0.0);
                for (Planted const& bad : c.planted) {
                    // The targets are a single row, so their column step is 1, while F and the
                    // prior step by whole columns of rows values.
                    std::size_t const height = bad.input == 1 ? 1 : rows;
                    values[bad.input][bad.col * height + (bad.row == last ? rows - 1 : bad.row)] = bad.value;
                }
                // The logical maker refers to the local values and copies nothing, so it must be
                // run within this pass of the loop, as the call below does. The other makers are
                // given their data when they are built.
                Maker const features = c.logicalF ? Maker([rows, &values] {
                    mexhost::ArrayPtr a = mexhost::makeLogical(rows, 2);
                    for (std::size_t i = 0; i < 2 * rows; ++i)
                        mxGetLogicals(a.get())[i] = values[0][i] != 0.0;
                    return a;
                }) : doubles({rows, 2}, values[0]);
                // The order of the inputs is fixed: F, targets, the prior if there is one, then
                // the options.
                std::vector<Maker> makers = {features, c.reshaped == 1 ? row({0.5, 0.5, 0.5}) : row(values[1])};
                if (c.priors > 0)
                    makers.push_back(c.reshaped == 2 ? doubles({rows - 1, 1}, std::vector<double>(rows - 1, 1.0))
                                                     : doubles({rows, c.priors}, values[2]));
                makers.insert(makers.end(), c.options.begin(), c.options.end());
                // The inputs are a temporary that lasts to the end of this statement, long enough
                // for the call.
                mexhost::CallResult const result = maxent().call(1, inputsOf(makers).handles());
                EXPECT_TRUE(result.failed);
                EXPECT_EQ(c.message(rows), result.message);
            }
        }
    }
    unsetenv("QEL_NUM_THREADS");
}

// --- options -----------------------------------------------------------------

// A call with options has the bits of the C++ function given the same
// options, whatever the case of their names.
TEST(GatewayMaxentOptions, NamesMatchWhateverTheirCase)
{
    // Two steps are too few for these targets, as the status check confirms, so an option that was
    // ignored would give a visibly different answer.
    qel::MaxentOptions two;
    two.maxIterations = 2;
    Expected const e = expectedOf(diceValues, 6, 2, {4.5, 21.25}, 1, {}, two);
    ASSERT_EQ(qel::MaxentStatus::iterationLimit, e.results[0].status);
    for (char const* name : {"MaxIterations", "maxiterations", "MAXITERATIONS", "mAXiTERATIONs"}) {
        SCOPED_TRACE(name);
        expectOutputsOf(maxent().call(4, inputsOf({dice, diceTargets, text(name), scalar(2)}).handles()), e, 6, 2);
    }
}

// Text after the targets starts the options, in place of a prior: the
// uniform prior, as without them; after a prior, that prior.
TEST(GatewayMaxentOptions, OptionsInPlaceOfThePriorOrAfterIt)
{
    // The thread count does not change the answers, so Threads can stand in for an option here
    // while the expected values are computed without it.
    Expected const uniform = expectedOf(diceValues, 6, 2, {4.5, 21.25}, 1, {});
    expectOutputsOf(maxent().call(4, inputsOf({dice, diceTargets, text("Threads"), scalar(2)}).handles()), uniform, 6, 2);
    // An empty prior followed by options: the [] must be taken as the uniform prior and the text
    // after it as the start of the options.
    expectOutputsOf(maxent().call(4, inputsOf({dice, diceTargets, emptyDouble(0, 0), text("Threads"), scalar(2)}).handles()),
                    uniform, 6, 2);
    std::vector<double> const prior = {1, 2, 3, 3, 2, 1};
    // This prior is not uniform, so losing it when options follow would show in the weights.
    Expected const weighted = expectedOf(diceValues, 6, 2, {4.5, 21.25}, 1, prior);
    expectOutputsOf(maxent().call(4, inputsOf({dice, diceTargets, row(prior), text("threads"), scalar(2)}).handles()),
                    weighted, 6, 2);
}

// No weighting: the conflict and the single fixes from 1, the message
// naming them by number, or by the names given.
TEST(GatewayMaxentOptions, NamesNameTheConflict)
{
    // The die's mean 1.5 and second moment 20 are not met together; either
    // alone is.
    std::vector<double> const t = {1.5, 20.0};
    // With mean 1.5 the second moment is largest when only faces 1 and 6 carry weight, 0.9 and
    // 0.1, and is then 0.9 + 3.6 = 4.5, far below 20.
    Expected const numbered = expectedOf(diceValues, 6, 2, t, 1, {});
    ASSERT_EQ(qel::MaxentStatus::infeasible, numbered.results[0].status);
    // Counted from 0 here; the message and the struct's lists count the same columns from 1.
    ASSERT_EQ((std::vector<std::size_t>{0, 1}), numbered.results[0].conflict);
    ASSERT_EQ((std::vector<std::size_t>{0, 1}), numbered.results[0].singleFixes);
    expectOutputsOf(maxent().call(4, inputsOf({dice, row(t)}).handles()), numbered, 6, 2);
    // Checks the wording on the C++ side; expectOutputsOf has already held the gateway's message
    // against this one.
    EXPECT_NE(std::string::npos, numbered.results[0].message.find("dropping any one of columns 1, 2 would leave"));
    qel::MaxentOptions options;
    // One name for each column of F, in column order.
    options.names = {"mean", "square"};
    Expected const named = expectedOf(diceValues, 6, 2, t, 1, {}, options);
    EXPECT_NE(std::string::npos, named.results[0].message.find("dropping any one of mean, square would leave"))
        << named.results[0].message;
    expectOutputsOf(maxent().call(4, inputsOf({dice, row(t), text("Names"), cell({text("mean"), text("square")})})
                                         .handles()),
                    named, 6, 2);
}

// Intervals in place of targets, or targets with tolerances: the C++
// function's answers, with the ends that bind.
TEST(GatewayMaxentOptions, IntervalsAreTheFunctionsAnswers)
{
    // By rows, set 1 asks for a mean of at least 4 and a second moment of at most 18; set 2 for a
    // mean from 3 to 3.5 and a second moment from 10 to 20. An infinite end leaves that side open.
    std::vector<double> const lower = {4.0, 3.0, -inf, 10.0}; // 2 x 2, column-major
    std::vector<double> const upper = {inf, 3.5, 18.0, 20.0};
    // Filled by hand, because expectedOf solves for exact targets only. The weights take 6 rows
    // for each of the 2 sets.
    Expected e;
    e.results.resize(2);
    e.weights.resize(12);
    qel::MaxentProblemView const view{diceValues.data(), 6, 2, nullptr, 1};
    qel::MaxentOptions withCovariance;
    withCovariance.covariance = true;
    qel::maxentWeightsWithin(view, lower.data(), upper.data(), 2, e.weights.data(), e.results.data(), withCovariance);
    ASSERT_EQ(qel::MaxentStatus::converged, e.results[0].status) << e.results[0].message;
    // The uniform die has mean 3.5 and second moment 91 / 6, about 15.2. In the answer for set 1
    // the mean is held at its lower end, 4, and the second moment at its upper end, 18.
    EXPECT_EQ((std::vector<int>{-1, 1}), e.results[0].binding);
    // The empty second input is required: targets given beside Lower or Upper are refused.
    expectOutputsOf(maxent().call(4, inputsOf({dice, emptyDouble(0, 0), text("Lower"), doubles({2, 2}, lower),
                                               text("Upper"), doubles({2, 2}, upper)})
                                         .handles()),
                    e, 6, 2);
    // 4.5 +- 0.1 and 21.25 +- 0.5: the same as those intervals.
    std::vector<double> const lo = {4.4, 20.75}, hi = {4.6, 21.75};
    // A single set of ends, hence one result and 6 weights.
    Expected tolerated;
    tolerated.results.resize(1);
    tolerated.weights.resize(6);
    qel::maxentWeightsWithin(view, lo.data(), hi.data(), 1, tolerated.weights.data(), tolerated.results.data(),
                             withCovariance);
    // The answers are compared by bits, so the ends made from target and tolerance have to lead to
    // just what the ends written out above give.
    expectOutputsOf(maxent().call(4, inputsOf({dice, diceTargets, text("TargetTolerance"), row({0.1, 0.5})}).handles()),
                    tolerated, 6, 2);
}

// Sigma and Theta: the penalised fit, one solve per theta in the caller's
// order, each the C++ function's answer to the bit; Theta a row or a
// column alike, and with a prior.
TEST(GatewayMaxentOptions, PenaltyIsTheFunctionsAnswers)
{
    // The thetas are deliberately not sorted, so answers returned in sorted order would be caught:
    // expectOutputsOf compares the theta of each solve in turn.
    std::vector<double> const sigma = {0.1, 2.0}, thetas = {1.0, 0.01, 100.0};
    std::vector<double> const prior = {1, 2, 3, 1, 2, 3};
    std::vector<double> const targets = {4.5, 21.25};
    for (bool withPrior : {false, true}) {
        SCOPED_TRACE(withPrior ? "with a prior" : "uniform");
        Expected e;
        e.results.resize(3);
        // Six weights for each of the three thetas.
        e.weights.resize(18);
        qel::MaxentProblemView const view{diceValues.data(), 6, 2, withPrior ? prior.data() : nullptr, 1};
        qel::MaxentOptions withCovariance;
        withCovariance.covariance = true;
        qel::maxentWeightsPenalised(view, targets.data(), sigma.data(), thetas.data(), 3, e.weights.data(),
                                    e.results.data(), withCovariance);
        // Each theta has to be solved on the C++ side before the gateway's answers are compared
        // with it.
        for (qel::MaxentResult const& r : e.results)
            ASSERT_EQ(qel::MaxentStatus::converged, r.status) << r.message;
        // The uniform case passes [] in the prior's place, so both cases have the same positions
        // for the options.
        Maker const q = withPrior ? doubles({6, 1}, prior) : emptyDouble(0, 0);
        expectOutputsOf(maxent().call(4, inputsOf({dice, diceTargets, q, text("Sigma"), row(sigma), text("theta"),
                                                   row(thetas)}).handles()),
                        e, 6, 2, true);
        // The same call with sigma and the thetas as columns, and the option names in the other
        // case.
        expectOutputsOf(maxent().call(4, inputsOf({dice, diceTargets, q, text("sigma"), doubles({2, 1}, sigma),
                                                   text("Theta"), doubles({3, 1}, thetas)}).handles()),
                        e, 6, 2, true);
    }
}

// MaxIterations k: a solve takes at most k Newton steps, as output reports
// them, and is undecided (exit flag 0) when it needs more. Any numeric class
// of value; one beyond an int's range is no limit; a name given twice keeps
// its last value.
TEST(GatewayMaxentOptions, MaxIterationsLimitsTheNewtonSteps)
{
    Expected const unlimited = expectedOf(diceValues, 6, 2, {4.5, 21.25}, 1, {});
    // The number of steps is measured and not written down, so the cases around it hold even if
    // the solver comes to need more or fewer.
    int const needed = unlimited.results[0].iterations;
    ASSERT_EQ(qel::MaxentStatus::converged, unlimited.results[0].status);
    // With more than three needed, the limits 1, 2 and 3 below really do cut the solve short.
    ASSERT_GT(needed, 3);
    // Stands for no limit: 1e300 does not fit an int and has to end up here.
    int const most = std::numeric_limits<int>::max();
    struct Case {
        char const* name;
        std::vector<Maker> options;
        int limit;
    };
    // The limit is the value the option should come to after conversion, or the last one where the
    // name is given twice. The two cases around needed test the edge: exactly enough steps must
    // still converge, one fewer must not.
    Case const cases[] = {
        {"one", {text("MaxIterations"), scalar(1)}, 1},
        {"three", {text("MaxIterations"), scalar(3)}, 3},
        {"int32 three", {text("MaxIterations"), numericScalar(ClassId::Int32, 3)}, 3},
        {"single two", {text("MaxIterations"), numericScalar(ClassId::Single, 2)}, 2},
        {"uint8 one", {text("MaxIterations"), numericScalar(ClassId::UInt8, 1)}, 1},
        {"as many as needed", {text("MaxIterations"), scalar(needed)}, needed},
        {"one fewer", {text("MaxIterations"), scalar(needed - 1)}, needed - 1},
        {"beyond an int", {text("MaxIterations"), scalar(1e300)}, most},
        {"last of two", {text("MaxIterations"), scalar(1), text("maxIterations"), scalar(3)}, 3},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        qel::MaxentOptions options;
        options.maxIterations = c.limit;
        Expected const e = expectedOf(diceValues, 6, 2, {4.5, 21.25}, 1, {}, options);
        std::vector<Maker> makers = {dice, diceTargets};
        makers.insert(makers.end(), c.options.begin(), c.options.end());
        // Kept in a variable, since the checks after expectOutputsOf read its arrays again.
        mexhost::CallResult const result = maxent().call(4, inputsOf(makers).handles());
        expectOutputsOf(result, e, 6, 2);
        // A failed ASSERT inside expectOutputsOf ended only that helper, and the reads below need
        // outputs of the right shape.
        if (::testing::Test::HasFatalFailure())
            return;
        // A solve that is cut short reports exactly the limit; one that is not reports the steps
        // it needed.
        EXPECT_EQ(std::min(c.limit, needed), scalarField(result.slots[3].get(), 0, "iterations"));
        EXPECT_EQ(c.limit < needed ? 0.0 : 1.0, mxGetPr(result.slots[2].get())[0]);
    }
}

// Threads: the most threads the call may use, all its solves together; 1
// starts no worker, and the answers have the same bits at every count,
// whether each solve's passes share the threads (many rows) or the solves
// do (replicate priors over few rows). More than 64 are taken as 64.
TEST(GatewayMaxentOptions, ThreadsLimitTheCallNotItsBits)
{
    // A fixed seed, so each run draws the same features.
    std::mt19937_64 random(17);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::size_t const manyRows = 70000;
    // Two columns of 70,000 values between 0 and 1, whose means lie near 0.5, so the targets 0.45
    // and 0.55 are within reach.
    std::vector<double> features(2 * manyRows);
    for (double& x : features)
        x = unit(random);
    // 240 prior columns of 3 rows, with weights from 1 to 5 and none of them zero.
    std::vector<double> priors(3 * 240);
    for (std::size_t i = 0; i < priors.size(); ++i)
        priors[i] = 1.0 + static_cast<double>(i % 5);
    struct Problem {
        char const* name;
        std::vector<Maker> inputs;
        Expected expected;
        std::size_t rows;
        std::size_t cols;
    };
    // The expected answers are computed once, before any limit is set, and serve for each thread
    // count; this is how equal bits across the counts are checked.
    Problem const problems[] = {
        {"many rows", {doubles({manyRows, 2}, features), row({0.45, 0.55})},
         expectedOf(features, manyRows, 2, {0.45, 0.55}, 1, {}), manyRows, 2},
        {"replicate priors over few rows", {doubles({3, 1}, {0.0, 0.25, 1.0}), scalar(0.4), doubles({3, 240}, priors)},
         expectedOf({0.0, 0.25, 1.0}, 3, 1, {0.4}, 1, priors), 3, 1},
    };
    // Asks for eight threads by default, so that a limit of 1, 2 or 3 has something to cut down.
    setenv("QEL_NUM_THREADS", "8", 1);
    mexhost::runExitFunction(maxent().function); // as clear does: workers kept by calls before end
    // The baseline is taken after the workers of earlier calls are gone. Counting them in would
    // make the bound below too loose.
    int const before = live_threads::liveThreads();
    for (Problem const& problem : problems) {
        for (double threads : {1.0, 2.0, 3.0, 8.0, 1000.0}) {
            SCOPED_TRACE(testing::Message() << problem.name << ", Threads " << threads);
            std::vector<Maker> makers = problem.inputs;
            makers.push_back(text("Threads"));
            makers.push_back(scalar(threads));
            // The workers the call before kept are joined as the file is
            // cleared, but the system may not have reaped them yet.
            mexhost::runExitFunction(maxent().function);
            // Without this, threads left over from the previous call could be counted as belonging
            // to the next one.
            ASSERT_EQ(before, live_threads::settledThreads(before));
            // Must exist before the call starts, as it records the highest number of threads while
            // it lives.
            ThreadsWatched const watched;
            expectOutputsOf(maxent().call(4, inputsOf(makers).handles()), problem.expected, problem.rows, problem.cols);
            EXPECT_GE(watched.most(), before); // the call asked between its pieces of work
            // The calling thread works too and is already in the baseline, so Threads 1 allows
            // none beyond it and Threads 3 allows two. From 8 up only the answers are compared.
            if (threads < 8) {
                EXPECT_LE(watched.most(), before + static_cast<int>(threads) - 1);
            }
        }
    }
    unsetenv("QEL_NUM_THREADS");
    // The kept workers are ended once more, so that the last check can find the count back at the
    // baseline.
    mexhost::runExitFunction(maxent().function);
    EXPECT_EQ(before, live_threads::settledThreads(before));
}

} // namespace
