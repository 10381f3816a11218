// The gateway as MATLAB calls it, through the in-process MEX host: any number
// of inputs (0 to 6) and of requested outputs (0 to 5), inputs of every class
// the host makes, of any shape up to 64 elements, real or complex, full or
// sparse, holding any values. The host's arrays hold exactly their elements,
// so a read outside an input's data is a heap overflow for AddressSanitizer.
//
// Each call is checked against what the call should have done, worked out
// here from the inputs: the first failing check's message and nothing made;
// or, for a well-formed call, exactly the slots it can receive, each a new
// 1 x 1 real double, holding lambda and gamma as getLambdaGamma gives them
// for the target and the first n values, and +0.0; the inputs unchanged.

#include "MexHost.h"

#include "BrentExp.h"
#include "Bits.h"
#include "RealMatrix.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

extern "C" char const* mexVersion();

namespace {

using mexhost::ArrayPtr;
using mexhost::ClassId;

using testing_bits::bitsOf;
using testing_bits::fromBits;

// QEL_FUZZ_TRACE=1 prints every call and how it ended.
bool const tracing = std::getenv("QEL_FUZZ_TRACE") != nullptr;

[[noreturn]] void fail(std::string const& what)
{
    std::fprintf(stderr, "gateway_fuzz: %s\n", what.c_str());
    std::abort();
}

void require(bool condition, char const* what)
{
    if (!condition)
        fail(what);
}

// --- the inputs --------------------------------------------------------------

// What was made, as the checks see it (independently of the host).
struct Input {
    ArrayPtr array;
    ClassId classId = ClassId::Double;
    bool sparse = false;
    std::size_t elements = 0;    // rows * cols
    std::vector<double> real;    // the stored real values of a double array
};

double const specialValues[] = {
    +0.0, -0.0, 0.1, 0.3, 0.5, 0.9, 1.0, 2.0, 3.0, 3.9, 4.5, 6.0, -1.0, -0.5, 0.5,
    1e-10, 1e300, -1e300, 1e308, std::numeric_limits<double>::denorm_min(),
    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::quiet_NaN(), fromBits(0x7ff0000000000001ull),
    4294967296.0, 4294967296.0 + 2.0, 4294967295.0, -4294967295.0, 9223372036854775808.0,
    -9223372036854775808.0, 9223372036854774784.0, 18446744073709551616.0, 1.0000001, 0.8999999,
};

class Decoder {
public:
    Decoder(std::uint8_t const* data, std::size_t size) : in(data, size) {}

    double value()
    {
        std::uint8_t const pick = in.ConsumeIntegral<std::uint8_t>();
        constexpr std::size_t specials = sizeof specialValues / sizeof specialValues[0];
        if (pick < 128)
            return specialValues[pick % specials];
        if (pick < 208)
            return static_cast<double>(static_cast<int>(pick) - 140); // -12 .. 67: counts among them
        if (pick < 240)
            return (static_cast<int>(pick) - 224) / 8.0;
        return fromBits(in.ConsumeIntegral<std::uint64_t>());
    }

    std::vector<double> values(std::size_t n)
    {
        std::vector<double> v(n);
        for (double& x : v)
            x = value();
        return v;
    }

    Input input()
    {
        static ClassId const classes[] = {
            ClassId::Double, ClassId::Double, ClassId::Double, ClassId::Double, ClassId::Double,
            ClassId::Double, ClassId::Double, ClassId::Double, ClassId::Single, ClassId::Int8,
            ClassId::UInt8, ClassId::Int16, ClassId::UInt16, ClassId::Int32, ClassId::UInt32,
            ClassId::Int64, ClassId::UInt64, ClassId::Char, ClassId::Logical,
        };
        Input made;
        made.classId = classes[in.ConsumeIntegralInRange<std::size_t>(0, sizeof classes / sizeof classes[0] - 1)];

        // Up to 8 x 8, so that a whole search stays fast; now and then an
        // empty shape with a huge other side.
        std::size_t rows = in.ConsumeIntegralInRange<std::size_t>(0, 8);
        std::size_t cols = in.ConsumeIntegralInRange<std::size_t>(0, 8);
        if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
            std::size_t const big = in.ConsumeIntegral<std::uint32_t>();
            if (in.ConsumeBool()) {
                rows = 0;
                cols = big;
            } else {
                rows = big;
                cols = 0;
            }
        }
        made.elements = rows * cols;

        switch (made.classId) {
        case ClassId::Double: {
            int const form = in.ConsumeIntegralInRange<int>(0, 5);
            if (form == 4) { // sparse: only the nonzeros are stored
                std::size_t const stored = in.ConsumeIntegralInRange<std::size_t>(0, made.elements);
                made.sparse = true;
                made.real = values(stored);
                made.array = mexhost::makeSparse(rows, cols, made.real);
            } else if (form == 5) {
                made.real = values(made.elements);
                made.array = mexhost::makeComplex(rows, cols, made.real, values(made.elements));
            } else {
                made.real = values(made.elements);
                made.array = mexhost::makeDouble(rows, cols, made.real);
            }
            break;
        }
        case ClassId::Char: {
            std::string const text = in.ConsumeRandomLengthString(8);
            made.elements = text.size();
            made.array = mexhost::makeChar(text);
            break;
        }
        case ClassId::Logical:
            made.array = mexhost::makeLogical(rows, cols);
            break;
        default:
            made.array = mexhost::makeNumeric(made.classId, rows, cols);
            break;
        }
        return made;
    }

    FuzzedDataProvider in;
};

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

bool isNumeric(Input const& input)
{
    return input.classId != ClassId::Char && input.classId != ClassId::Logical;
}

// The message the call must fail with, or null for a well-formed call.
char const* expectedFailure(int outputCount, std::vector<Input> const& inputs)
{
    static char const* const ordinal[] = {"First", "Second", "Third"};
    static std::string messages[3][4];
    if (messages[0][0].empty())
        for (int k = 0; k < 3; ++k) {
            messages[k][0] = std::string(ordinal[k]) + " arg must be numeric";
            messages[k][1] = std::string(ordinal[k]) + " arg must be of class double";
            messages[k][2] = std::string(ordinal[k]) + " arg must not be sparse";
            messages[k][3] = std::string(ordinal[k]) + " arg must not be empty";
        }
    if (inputs.size() <= 2)
        return "Three arguments required!";
    if (outputCount > 3)
        return "Too many output arguments.";
    for (int k = 0; k < 3; ++k)
        if (!isNumeric(inputs[k]))
            return messages[k][0].c_str();
    for (int k = 0; k < 3; ++k) {
        if (inputs[k].classId != ClassId::Double)
            return messages[k][1].c_str();
        if (inputs[k].sparse)
            return messages[k][2].c_str();
    }
    if (inputs[0].elements == 0)
        return messages[0][3].c_str();
    if (inputs[2].elements == 0)
        return messages[2][3].c_str();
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
    double const actual = mxGetPr(array)[0];
    if (bitsOf(actual) != bitsOf(expected)) {
        std::fprintf(stderr, "gateway_fuzz: %s: expected %a, got %a\n", what, expected, actual);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static bool const versionChecked = [] {
        require(std::strcmp(mexVersion(), "MATLAB R14 native") == 0, "mexVersion");
        return true;
    }();
    (void)versionChecked;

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
    if (tracing) {
        std::fprintf(stderr, "%d outputs, %zu inputs:", outputCount, inputCount);
        for (Input const& input : inputs)
            std::fprintf(stderr, " [class %d, %zu elements%s]", static_cast<int>(input.classId),
                         input.elements, input.sparse ? ", sparse" : "");
        std::fprintf(stderr, " -> %s\n", result.failed ? result.message.c_str() : "success");
    }

    std::size_t const slots = outputCount > 1 ? static_cast<std::size_t>(outputCount) : 1;
    require(result.slots.size() == slots, "the host's slot count");
    if (failure != nullptr) {
        if (!result.failed)
            fail(std::string("succeeded, expected the error \"") + failure + "\"");
        if (result.message != failure)
            fail("message \"" + result.message + "\", expected \"" + failure + "\"");
        require(result.arraysCreated == 0, "a failing call made arrays");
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

    // The call reads its inputs and writes none of them.
    for (Input const& input : inputs) {
        if (input.real.empty())
            continue;
        if (std::memcmp(mxGetPr(input.array.get()), input.real.data(), input.real.size() * sizeof(double)) != 0)
            fail("an input's values changed");
    }
    return 0;
}
