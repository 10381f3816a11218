#pragma once

// What the gateway fuzzers share: the inputs they decode (any class the host
// makes, any shape up to 8 x 8, real or complex, full or sparse, any values),
// the record of what was made, and the checks every call is held to.

#include "MexHost.h"

#include "Bits.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

extern "C" char const* mexVersion(); // both gateways link mexversion.cpp

namespace gateway_fuzz_inputs {

using mexhost::ArrayPtr;
using mexhost::ClassId;
using testing_bits::fromBits;

[[noreturn]] inline void fail(std::string const& what)
{
    std::fprintf(stderr, "gateway fuzz: %s\n", what.c_str());
    std::abort();
}

inline void require(bool condition, char const* what)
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

inline double const specialValues[] = {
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

    // A full real double of 3 or 4 dimensions, each of 0 to 3.
    Input multidimensional()
    {
        std::vector<std::size_t> dims(in.ConsumeIntegralInRange<std::size_t>(3, 4));
        Input made;
        made.elements = 1;
        for (std::size_t& d : dims) {
            d = in.ConsumeIntegralInRange<std::size_t>(0, 3);
            made.elements *= d;
        }
        made.real = values(made.elements);
        made.array = mexhost::makeDouble(dims, made.real);
        return made;
    }

    FuzzedDataProvider in;
};

inline bool isNumeric(Input const& input)
{
    return input.classId != ClassId::Char && input.classId != ClassId::Logical;
}

// A text input holding text, as the host makes it.
inline Input textInput(std::string const& text)
{
    Input made;
    made.classId = ClassId::Char;
    made.elements = text.size();
    made.array = mexhost::makeChar(text);
    return made;
}

// The positional inputs of a call whose options may start from position
// first: up to the first text input from there on.
inline std::size_t positionalCount(std::vector<Input> const& inputs, std::size_t first)
{
    for (std::size_t k = first; k < inputs.size(); ++k)
        if (inputs[k].classId == ClassId::Char)
            return k;
    return inputs.size();
}

// The failure of the name-value inputs from start on, for a function whose
// one option is Threads, worked out here rather than taken from the
// gateways; empty when they are well formed.
inline std::string threadsOptionFailure(std::vector<Input> const& inputs, std::size_t start)
{
    std::string const list = " (options: Threads)";
    for (std::size_t k = start; k < inputs.size(); k += 2) {
        if (inputs[k].classId != ClassId::Char)
            return "Arg " + std::to_string(k + 1) + " must be an option name" + list;
        std::string const name = mexhost::textOf(inputs[k].array.get());
        std::string folded;
        for (char c : name)
            folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (folded != "threads")
            return name.size() > 63 ? "Unknown option of " + std::to_string(name.size()) + " characters" + list
                                    : "Unknown option '" + name.substr(0, name.find('\0')) + "'" + list; // as C text
        if (k + 1 == inputs.size())
            return "Option 'Threads' needs a value: a positive integer";
        Input const& value = inputs[k + 1];
        // Integer classes are made holding 0; a double's value is its own.
        bool const positiveInteger = value.classId == ClassId::Double && !value.sparse &&
                                     !mexhost::isComplex(value.array.get()) && value.elements == 1 &&
                                     std::isfinite(value.real[0]) && value.real[0] >= 1.0 &&
                                     value.real[0] == std::floor(value.real[0]);
        if (!positiveInteger)
            return "Option 'Threads' must be a positive integer";
    }
    return std::string();
}

// "First arg must be numeric" and the like, for positions 0 to 2, worked out
// here rather than taken from the gateways.
enum class Problem { NotNumeric, NotDouble, Sparse, Empty };

inline char const* argMessage(Problem problem, int position)
{
    static char const* const ordinal[] = {"First", "Second", "Third"};
    static char const* const what[] = {" arg must be numeric", " arg must be of class double",
                                       " arg must not be sparse", " arg must not be empty"};
    static std::string messages[3][4];
    std::string& message = messages[position][static_cast<int>(problem)];
    if (message.empty())
        message = std::string(ordinal[position]) + what[static_cast<int>(problem)];
    return message.c_str();
}

// The shared checks of the first count inputs: all numeric, then each of
// class double and not sparse, in input order. Null when they pass.
inline char const* fullDoubleFailure(std::vector<Input> const& inputs, int count)
{
    for (int k = 0; k < count; ++k)
        if (!isNumeric(inputs[k]))
            return argMessage(Problem::NotNumeric, k);
    for (int k = 0; k < count; ++k) {
        if (inputs[k].classId != ClassId::Double)
            return argMessage(Problem::NotDouble, k);
        if (inputs[k].sparse)
            return argMessage(Problem::Sparse, k);
    }
    return nullptr;
}

// QEL_FUZZ_TRACE=1 prints every call and how it ended.
inline void traceCall(int outputCount, std::vector<Input> const& inputs,
                      mexhost::CallResult const& result)
{
    static bool const tracing = std::getenv("QEL_FUZZ_TRACE") != nullptr;
    if (!tracing)
        return;
    std::fprintf(stderr, "%d outputs, %zu inputs:", outputCount, inputs.size());
    for (Input const& input : inputs)
        std::fprintf(stderr, " [class %d, %zu elements%s]", static_cast<int>(input.classId),
                     input.elements, input.sparse ? ", sparse" : "");
    std::fprintf(stderr, " -> %s\n", result.failed ? result.message.c_str() : "success");
}

// The identifier's last part that goes with a message, worked out here from
// its words rather than taken from the gateways.
inline std::string causeOf(std::string const& message)
{
    auto const endsWith = [&](char const* tail) {
        std::string const t(tail);
        return message.size() >= t.size() && message.compare(message.size() - t.size(), t.size(), t) == 0;
    };
    if (endsWith("arguments required!") || message == "Too many input arguments.")
        return "nargin";
    if (message == "Too many output arguments.")
        return "nargout";
    if (endsWith("must be numeric"))
        return "notNumeric";
    if (endsWith("must be of class double"))
        return "notDouble";
    if (endsWith("must not be sparse"))
        return "sparse";
    if (endsWith("must not be empty"))
        return "empty";
    if (endsWith("a count from 1 to the number of values"))
        return "badCount";
    if (message.find("must be finite") != std::string::npos)
        return "nonFinite";
    if (message.rfind("Unknown option ", 0) == 0 || message.find("must be an option name") != std::string::npos)
        return "unknownOption";
    if (message.rfind("Option '", 0) == 0)
        return "badOption";
    return "(no cause for \"" + message + "\")";
}

// A call of the function called name that must fail: with exactly that
// message and its identifier, and nothing made.
inline void requireFailure(mexhost::CallResult const& result, char const* name, char const* failure)
{
    if (!result.failed)
        fail(std::string("succeeded, expected the error \"") + failure + "\"");
    if (result.message != failure)
        fail("message \"" + result.message + "\", expected \"" + failure + "\"");
    std::string const identifier = std::string("qel:") + name + ":" + causeOf(failure);
    if (result.identifier != identifier)
        fail("identifier \"" + result.identifier + "\", expected \"" + identifier + "\"");
    require(result.arraysCreated == 0, "a failing call made arrays");
}

// The call reads its inputs and writes none of them.
inline void requireInputsUnchanged(std::vector<Input> const& inputs)
{
    for (Input const& input : inputs) {
        if (input.real.empty())
            continue;
        if (std::memcmp(mxGetPr(input.array.get()), input.real.data(),
                        input.real.size() * sizeof(double)) != 0)
            fail("an input's values changed");
    }
}

// The bits of an output element against the expected ones.
inline void requireSameBits(double expected, double actual, char const* what)
{
    if (testing_bits::bitsOf(actual) != testing_bits::bitsOf(expected)) {
        std::fprintf(stderr, "gateway fuzz: %s: expected %a, got %a\n", what, expected, actual);
        std::abort();
    }
}

// The version text, once per process.
inline void requireVersionOnce()
{
    static bool const checked = [] {
        require(std::strcmp(mexVersion(), "MATLAB R14 native") == 0, "mexVersion");
        return true;
    }();
    (void)checked;
}

} // namespace gateway_fuzz_inputs
