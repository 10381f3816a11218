// The matrix library against a plain model. The input is decoded into a
// sequence of operations on three matrices (any of them may be both operand
// and result); the model of each matrix is a shape and a std::vector<double>,
// and every result is computed again here with plain loops from the rules in
// RealMatrix.h. Shapes, elements and scalar results are compared bit for bit.
//
// One freedom is left to the machine: the payload and sign of a NaN that
// arithmetic makes (e + x, e * b, a sum) are not defined, so where both sides
// hold a NaN after such an operation the model takes the library's bits.
// From then on the model is exact again, so copies, negations, fills and
// extremes of that NaN are still checked to the bit.

#include "Bits.h"
#include "RealMatrix.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using qel::RealMatrix;

// The limit is inclusive: 65535 x 65537 is 4294967295 elements and still counts as representable,
// while 65536 x 65536 is one more and has to be refused.
constexpr std::uint64_t maxCount = std::numeric_limits<std::uint32_t>::max();
// A count above this but within 32 bits is skipped, not refused: neither the library nor the model
// is touched, so the step only repeats the final check. The temporary operands in largeProduct may
// exceed it, because they are not kept in the state.
constexpr std::size_t maxElements = 1 << 14;          // largest matrix made
constexpr std::uint64_t maxProductTerms = 1 << 20;    // largest product computed
constexpr int maxOperations = 128;
// Tested before a step, so the last step may overshoot it. With three full matrices of 16384
// elements a step costs 49152, and the loop ends after 86 steps instead of 128.
constexpr std::uint64_t workBudget = 1 << 22;         // elements visited by one input

double const qnan = std::numeric_limits<double>::quiet_NaN();

// The model's inner loops need no coverage feedback, and the comparison
// tracing in them costs more than the library's own work.
#define QEL_NO_COVERAGE __attribute__((no_sanitize("coverage")))

using testing_bits::bitsOf;
using testing_bits::fromBits;

// Flips only the sign bit, so NaN payloads survive and +0.0 becomes -0.0. Computing 0.0 - value
// would give +0.0 for +0.0 and fail the bitwise comparison.
double flipped(double value) { return fromBits(bitsOf(value) ^ (std::uint64_t{1} << 63)); }

// Set by step() at the start of each operation and replaced by reduction() with the name of the
// reduction chosen. Every failure message reads it, so code that fails before setting it would be
// reported under the previous operation.
char const* currentOperation = "none";

// QEL_FUZZ_TRACE=1 prints every operation and the shapes after it, to read
// what a crashing input does.
bool const tracing = std::getenv("QEL_FUZZ_TRACE") != nullptr;

// Aborts instead of throwing: an exception could be caught by expectLengthError or by the handler
// around step(), while an abort is what libFuzzer records as a crash together with the input.
[[noreturn]] void fail(char const* what)
{
    std::fprintf(stderr, "matrix_fuzz: %s: %s\n", currentOperation, what);
    std::abort();
}

void require(bool condition, char const* what)
{
    if (!condition)
        fail(what);
}

// Prints both %a and the raw bits, since two NaNs or two nearly equal values can look the same in
// decimal. The index is the position in row-by-row storage; scalar comparisons pass 0.
[[noreturn]] void failBits(char const* what, std::size_t index, double expected, double actual)
{
    std::fprintf(stderr, "matrix_fuzz: %s: %s at %zu: expected %a (%016llx), got %a (%016llx)\n",
                 currentOperation, what, index, expected,
                 static_cast<unsigned long long>(bitsOf(expected)), actual,
                 static_cast<unsigned long long>(bitsOf(actual)));
    std::abort();
}

// --- the model ---------------------------------------------------------------

struct Model {
    // e.size() has to equal rows * cols. The shape is held separately because it cannot be
    // recovered from an empty vector: 0 x 5, 5 x 0 and 0 x 0 are different results and are
    // compared as such.
    std::uint32_t rows = 0;
    std::uint32_t cols = 0;
    std::vector<double> e; // rows * cols values, row by row

    // Does no range check, so callers bound r and c first. The row is widened before the
    // multiplication. With 4 columns, (2, 1) gives 2 * 4 + 1 = 9.
    std::size_t index(std::uint32_t r, std::uint32_t c) const
    {
        return static_cast<std::size_t>(r) * cols + c;
    }
};

bool sameShape(Model const& a, Model const& b) { return a.rows == b.rows && a.cols == b.cols; }

// Compares m with the model. With arithmetic set, a NaN on both sides is
// accepted and its bits are taken into the model.
QEL_NO_COVERAGE void expectMatrix(RealMatrix const& m, Model& model, bool arithmetic, char const* what)
{
    // Shape comes first, because the element loop below reads data() up to the model's size and
    // would run past the library's storage if the two disagreed.
    if (m.rowCount() != model.rows || m.columnCount() != model.cols) {
        std::fprintf(stderr, "matrix_fuzz: %s: %s: shape %u x %u, expected %u x %u\n",
                     currentOperation, what, m.rowCount(), m.columnCount(), model.rows, model.cols);
        std::abort();
    }
    require(m.elementCount() == model.e.size(), "element count differs from the model");
    // Computed again in 64 bits, so a count that had wrapped in 32 bits would be noticed even if
    // the model's size happened to agree with it.
    require(m.elementCount() == static_cast<std::uint64_t>(m.rowCount()) * m.columnCount(),
            "element count is not rows * cols");
    require(m.empty() == model.e.empty(), "empty() is wrong");
    require(m.capacity() >= m.elementCount(), "capacity below the element count");
    // An empty matrix may return any pointer from data(), null included, so nothing is asked of it
    // here.
    if (model.e.empty())
        return;
    double const* data = m.data();
    require(data != nullptr, "no data behind the elements");
    for (std::size_t i = 0; i < model.e.size(); ++i) {
        if (bitsOf(data[i]) == bitsOf(model.e[i]))
            continue;
        // Without arithmetic set, a NaN with other bits is a failure. That holds for copies, fills
        // and negations, which must carry the bits through.
        if (arithmetic && std::isnan(data[i]) && std::isnan(model.e[i])) {
            // Taking the bits is why model is not const. The caller must then keep this same
            // model; storing one computed separately would make the next checkAll() fail on the
            // payload.
            model.e[i] = data[i];
            continue;
        }
        failBits(what, i, model.e[i], data[i]);
    }
}

// The same rule as expectMatrix, except that no bits are adopted: a scalar result is not part of
// the state, so nothing later depends on it. +0.0 and -0.0 count as different.
void expectScalar(double expected, double actual, bool arithmetic, char const* what)
{
    if (bitsOf(expected) == bitsOf(actual))
        return;
    if (arithmetic && std::isnan(expected) && std::isnan(actual))
        return;
    failBits(what, 0, expected, actual);
}

// --- reference computations, from the documented rules -------------------------

Model zerosModel(std::uint32_t rows, std::uint32_t cols, double fill)
{
    // Takes any fill value, not just zero. The count is not limited here; callers must have ruled
    // out huge shapes, or the vector would try to allocate them.
    return Model{rows, cols, std::vector<double>(static_cast<std::size_t>(rows) * cols, fill)};
}

void putLeadingDiagonal(Model& m)
{
    // Stepping by cols + 1 moves one row down and one column right: in a 2 x 3 matrix n is 2 and
    // the indices are 0 and 4. With an empty side n is 0 and nothing is written. Other elements
    // keep their values, so the caller fills with zeros first.
    std::uint32_t const n = std::min(m.rows, m.cols);
    for (std::uint32_t i = 0; i < n; ++i)
        m.e[static_cast<std::size_t>(i) * (m.cols + 1u)] = 1.0;
}

template <typename F>
Model elementwise(Model m, F f)
{
    // m is taken by value, so the caller's model stays as it was, and the shape carries over even
    // when there are no elements.
    for (double& x : m.e)
        x = f(x);
    return m;
}

template <typename F>
Model combined(Model const& a, Model const& b, F f)
{
    Model result = a;
    // Operands of different shapes give the left one unchanged. No arithmetic happens then, so
    // callers pass sameShape(a, b) as the arithmetic flag, and NaNs in that copy must match to the
    // bit.
    if (!sameShape(a, b))
        return result;
    for (std::size_t i = 0; i < result.e.size(); ++i)
        result.e[i] = f(a.e[i], b.e[i]);
    return result;
}

Model dotModel(Model const& a, Model const& b)
{
    // This is an element by element product that keeps the shape, not a single number. Unlike
    // combined(), a mismatch gives 0 x 0.
    if (!sameShape(a, b))
        return Model{};
    Model result = zerosModel(a.rows, a.cols, +0.0);
    // Adding to the +0.0 already in the result matters for the sign of zero: -1.0 * 0.0 is -0.0,
    // and -0.0 + 0.0 is +0.0, which is what the library must return.
    for (std::size_t i = 0; i < result.e.size(); ++i)
        result.e[i] = a.e[i] * b.e[i] + result.e[i];
    return result;
}

std::uint64_t productTerms = 0; // of the products of the current operation

QEL_NO_COVERAGE Model productModel(Model const& a, Model const& b)
{
    // Sides that do not conform give a 0 x 0 result, not an error.
    if (a.cols != b.rows)
        return Model{};
    productTerms += static_cast<std::uint64_t>(a.rows) * a.cols * b.cols;
    Model r = zerosModel(a.rows, b.cols, +0.0);
    // Without this return, a result of several billion rows and no columns would still run the
    // outer loop once per row.
    if (r.e.empty())
        return r; // also when a side of the result is huge
    for (std::uint32_t i = 0; i < a.rows; ++i)
        for (std::uint32_t j = 0; j < b.cols; ++j) {
            // The terms are added in order of p, starting from +0.0. Each addition rounds, so a
            // library that blocks or vectorises the product must still add the terms of one
            // element in this order to match the bits. When a.cols is 0 the inner loop does not
            // run, and 3 x 0 times 0 x 2 gives a 3 x 2 matrix of +0.0.
            double total = +0.0;
            for (std::uint32_t p = 0; p < a.cols; ++p)
                total = total + a.e[a.index(i, p)] * b.e[b.index(p, j)];
            r.e[r.index(i, j)] = total;
        }
    return r;
}

// What an ordered set under < holds after taking the values in order: a
// value is added unless the first held value not less than it exists and the
// value is not less than that one. (A NaN is only ever held alone, so the
// set's ordering stays consistent.)
Model uniqueModel(Model const& m)
{
    std::set<double> held;
    for (double x : m.e) {
        // For 3, NaN, 1, 3 the NaN is dropped, because comparing it with 3 is false both ways; 1
        // goes in before 3 and the second 3 is a duplicate, leaving 1, 3. For NaN, 3, 1 the NaN is
        // held first and everything after it is dropped. Of +0.0 and -0.0 the first one seen
        // stays.
        auto const first = held.lower_bound(x);
        if (first == held.end() || x < *first)
            held.insert(first, x);
    }
    // The result is a single column in ascending order. A matrix without elements gives 0 x 1, not
    // 0 x 0.
    return Model{static_cast<std::uint32_t>(held.size()), 1,
                 std::vector<double>(held.begin(), held.end())};
}

double sumModel(Model const& m)
{
    // Starting at +0.0 means a sum of nothing but -0.0 is +0.0. The additions follow storage
    // order, which decides the rounding.
    double total = +0.0;
    for (double x : m.e)
        total = total + x;
    return total;
}

// The extreme of the given indices, the first one the start: replaced only
// by a strictly better element. NaN when there is no index.
template <typename Better>
double extremeModel(Model const& m, std::vector<std::size_t> const& indices, Better better)
{
    if (indices.empty())
        return qnan;
    double result = m.e[indices[0]];
    // The strict comparison settles ties and NaN. Of +0.0 and -0.0 the earlier stays, for the
    // maximum and the minimum alike. A NaN at the start is kept, since nothing compares better
    // than it, and a later NaN is passed over: NaN, 5 gives NaN, but 5, NaN gives 5.
    for (std::size_t k = 1; k < indices.size(); ++k)
        if (better(m.e[indices[k]], result))
            result = m.e[indices[k]];
    return result;
}

std::vector<std::size_t> allIndices(Model const& m)
{
    std::vector<std::size_t> indices(m.e.size());
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = i;
    return indices;
}

std::vector<std::size_t> rowWalk(Model const& m, std::uint32_t r)
{
    std::vector<std::size_t> indices;
    // A row past the end gives an empty walk, so its sum is +0.0 and its extreme is NaN, with no
    // exception.
    if (r >= m.rows)
        return indices;
    for (std::uint32_t c = 0; c < m.cols; ++c)
        indices.push_back(m.index(r, c));
    return indices;
}

std::vector<std::size_t> columnWalk(Model const& m, std::uint32_t c)
{
    std::vector<std::size_t> indices;
    // c is used as a flat start index and is not compared with cols. In a 3 x 4 matrix column 5
    // visits indices 5 and 9, and a start of 12 or more visits none. The 64-bit counter keeps a
    // start near the top of the 32-bit range from wrapping back into the matrix. With no columns e
    // is empty, so the zero step is not taken.
    for (std::uint64_t i = c; i < m.e.size(); i += m.cols)
        indices.push_back(static_cast<std::size_t>(i));
    return indices;
}

double sumOf(Model const& m, std::vector<std::size_t> const& indices)
{
    double total = +0.0;
    for (std::size_t i : indices)
        total = total + m.e[i];
    return total;
}

bool greater(double candidate, double best) { return candidate > best; }
// Written with the operands swapped, yet like greater() it is false for equal values and whenever
// either side is NaN, which extremeModel relies on.
bool smaller(double candidate, double best) { return best > candidate; }

double meanModel(Model const& m)
{
    // Returning +0.0 here avoids 0 / 0, which would make the mean of an empty matrix NaN.
    if (m.rows == 0 || m.cols == 0)
        return +0.0;
    return sumModel(m) / static_cast<double>(m.e.size());
}

double varModel(Model const& m)
{
    double const mean = meanModel(m);
    double total = +0.0;
    for (double x : m.e) {
        double const d = x - mean;
        total = total + d * d;
    }
    // Divides by the full count, not by count - 1: for 1 and 3 the mean is 2, the squares add up
    // to 2 and the variance is 1. An empty matrix gives 0 / 0 here, a NaN that the next line turns
    // into +0.0.
    double const v = total / static_cast<double>(m.e.size());
    // The comparison is false for NaN, so the variance of data holding a NaN or an infinity can
    // come out as +0.0 but not as NaN. That is why reduction() compares var and std without any
    // freedom for NaN.
    return v > 0.0 ? v : +0.0;
}

double traceModel(Model const& m)
{
    // A matrix that is not square has the trace +0.0 instead of the sum of its leading diagonal.
    if (m.rows != m.cols || m.rows == 0)
        return +0.0;
    double total = +0.0;
    for (std::uint32_t i = 0; i < m.rows; ++i)
        total = total + m.e[m.index(i, i)];
    return total;
}

// --- element functions for fxn: each records what it was given ------------------

std::vector<double> fxnArguments;

double identity(double x) { return x; }
double halved(double x) { return x * 0.5; }
double exponential(double x) { return std::exp(x); }
double alwaysNan(double) { return qnan; }
// Shows whether fxn stores the sign of a zero result, which an ordinary comparison with 0.0 would
// miss.
double negativeZero(double) { return -0.0; }

// A plain function pointer carries no state, so the arguments go into the global fxnArguments, and
// making G a template argument gives each function its own recorder. The list only grows here;
// step() clears it before each use.
template <double (*G)(double)>
double recorded(double x)
{
    fxnArguments.push_back(x);
    return G(x);
}

// The library gets traced, the model gets plain. If the model called traced as well, its own calls
// would be added to the list of arguments.
struct ElementFunction {
    double (*traced)(double);
    double (*plain)(double);
};

ElementFunction const elementFunctions[] = {
    {recorded<identity>, identity},
    {recorded<halved>, halved},
    {recorded<exponential>, exponential},
    {recorded<alwaysNan>, alwaysNan},
    {recorded<negativeZero>, negativeZero},
};

// --- decoding -----------------------------------------------------------------------

double const specialValues[] = {
    +0.0, -0.0, 1.0, -1.0, 2.0, 0.5, 3.0, -2.5, 0.1, 1.0 / 3.0, 1e-300, 1e300, -1e300,
    std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
    std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(), qnan, fromBits(0xfff8000000000000ull),
    fromBits(0x7ff0000000000001ull), // signalling NaN
    fromBits(0x7ff8000000000123ull), fromBits(0xfff4000000000abcull), 9007199254740992.0,
    4294967296.0, -7.0,
};

// Turns the fuzzer's bytes into choices and reads shapes from the models it points to, so those
// must outlive it. FuzzedDataProvider does not fail when the bytes run out: it returns the lower
// end of the range, so an operation cut short still decodes, mostly to zeros.
class Decoder {
public:
    Decoder(std::uint8_t const* data, std::size_t size, Model const* models)
        : in(data, size), models(models)
    {
    }

    bool done() { return in.remaining_bytes() == 0; }
    std::uint8_t byte() { return in.ConsumeIntegral<std::uint8_t>(); }
    bool flag() { return in.ConsumeBool(); }
    int matrix() { return in.ConsumeIntegralInRange<int>(0, 2); }
    std::uint32_t upTo(std::uint32_t limit) { return in.ConsumeIntegralInRange<std::uint32_t>(0, limit); }

    double value()
    {
        std::uint8_t const pick = byte();
        constexpr std::size_t specials = sizeof specialValues / sizeof specialValues[0];
        // Of the 256 picks, 0 to 159 select from the table, 160 to 223 give the integers -32 to
        // 31, and the last 32 read eight more bytes as a raw bit pattern, which can be any double.
        if (pick < 160)
            return specialValues[pick % specials];
        if (pick < 224)
            return static_cast<double>(static_cast<int>(pick) - 192); // small integers
        return fromBits(in.ConsumeIntegral<std::uint64_t>());
    }

    // Shapes: mostly up to 12 x 12; long, tall or wide ones that reach the
    // blocked product; ones that borrow one side or the shape of a matrix,
    // so that products conform and shapes match; empty ones with a huge other side; and ones whose element
    // count does not fit in 32 bits (refused, never allocated).
    struct Shape {
        std::uint32_t rows;
        std::uint32_t cols;
    };

    Shape shape()
    {
        std::uint8_t const kind = in.ConsumeIntegralInRange<std::uint8_t>(0, 19);
        std::uint32_t r = 0;
        std::uint32_t c = 0;
        if (kind >= 18) {
            Model const& other = models[matrix()];
            r = other.rows;
            c = other.cols;
        } else if (kind >= 16) {
            Model const& other = models[matrix()];
            // Either side may be borrowed, and it may become either side of the new shape, because
            // a product needs the columns of one matrix to equal the rows of the other.
            std::uint32_t const borrowed = flag() ? other.rows : other.cols;
            std::uint32_t const free = flag() ? upTo(12) : upTo(300);
            r = kind == 16 ? borrowed : free;
            c = kind == 16 ? free : borrowed;
        } else if (kind <= 10) {
            r = upTo(12);
            c = upTo(12);
        } else if (kind == 11) {
            r = upTo(2);
            c = upTo(4200);
        } else if (kind == 12) {
            r = upTo(4200);
            c = upTo(2);
        } else if (kind == 13) {
            r = upTo(300);
            c = upTo(40);
        } else if (kind == 14) {
            r = upTo(40);
            c = upTo(300);
        } else {
            std::uint8_t const extreme = in.ConsumeIntegralInRange<std::uint8_t>(0, 2);
            std::uint32_t const big = in.ConsumeIntegral<std::uint32_t>();
            // The other side stays 0, so these shapes hold no elements and must be accepted
            // however large the one side is.
            if (extreme == 0) {
                c = big;
            } else if (extreme == 1) {
                r = big;
            } else {
                // The remainder keeps r from wrapping: it is at most 0xfffffffe. Both sides are at
                // least 65536, so the smallest count is 65536 * 65536 = 4294967296, one above
                // maxCount, and fits() is false for all of these.
                r = 65536u + big % (0xffffffffu - 65536u);
                c = 65536u + in.ConsumeIntegral<std::uint16_t>();
            }
        }
        return {r, c};
    }

    // The side of a square fill: its square is small, or does not fit in 32 bits.
    std::uint32_t side()
    {
        std::uint8_t const kind = in.ConsumeIntegralInRange<std::uint8_t>(0, 7);
        if (kind <= 5)
            return upTo(12);
        // 128 * 128 is 16384, exactly maxElements, so the largest side from this branch is still
        // carried out by sizedFill.
        if (kind == 6)
            return upTo(128);
        return in.ConsumeIntegralInRange<std::uint32_t>(65536u, 0xffffffffu);
    }

    // An index around a limit: inside, at the limit, just past it, or anywhere.
    std::uint32_t index(std::uint64_t limit)
    {
        switch (in.ConsumeIntegralInRange<int>(0, 9)) {
        case 0: case 1: case 2: case 3: case 4: case 5:
            // The range includes limit and limit + 1, so both the first invalid index and the one
            // after it are tried. An empty matrix can have a side of 0xffffffff, for which limit +
            // 1 no longer fits in 32 bits; the minimum handles that.
            return static_cast<std::uint32_t>(
                std::min<std::uint64_t>(in.ConsumeIntegralInRange<std::uint64_t>(0, limit + 1), 0xffffffffu));
        case 6: return static_cast<std::uint32_t>(limit - 1); // wraps for 0
        case 7: return 0xffffffffu;
        case 8: return 0x80000000u;
        default: return in.ConsumeIntegral<std::uint32_t>();
        }
    }

    FuzzedDataProvider in;
    Model const* models; // the matrices' shapes, for borrowed sides
};

// --- the operations ---------------------------------------------------------------

enum Operation : std::uint8_t {
    // The order must match operationNames, and OperationCount must stay last, since step() draws
    // from 0 to OperationCount - 1. Adding or moving an entry changes what stored inputs decode
    // to.
    SizedConstruct, DefaultConstruct, CopyConstruct, MoveConstruct, CopyAssign, MoveAssign,
    SwallowExternal, SwallowAliased, SetElement, GetElement,
    Ones, Zeros, Eye, ZerosShaped, OnesShaped, EyeShaped, ZerosSquare, OnesSquare, EyeSquare,
    Fxn, Negate, AddScalarInPlace, SubtractScalarInPlace, MultiplyScalarInPlace,
    DivideScalarInPlace, AddInPlace, SubtractInPlace, UnaryMinus, Dot,
    MatrixPlusScalar, ScalarPlusMatrix, MatrixMinusScalar, ScalarMinusMatrix, MatrixOverScalar,
    MatrixTimesScalar, ScalarTimesMatrix, AddMatrices, SubtractMatrices, Product, ProductInPlace,
    Reduction, Unique, Scramble, LargeProduct, DotExpiring,
    OperationCount
};

char const* const operationNames[] = {
    "sized constructor", "default constructor", "copy constructor", "move constructor",
    "copy assignment", "move assignment", "swallowFlatArray", "swallowFlatArray (own data)",
    "set element", "get element", "ones()", "zeros()", "eye()", "zeros(r, c)", "ones(r, c)",
    "eye(r, c)", "zeros(n)", "ones(n)", "eye(n)", "fxn", "negate", "+= x", "-= x", "*= x", "/= x",
    "+= m", "-= m", "unary -", "dot", "m + x", "x + m", "m - x", "x - m", "m / x", "m * x", "x * m",
    "a + b", "a - b", "a * b", "*= m", "reduction", "unique", "scramble", "large product",
    "dot of an expiring matrix",
};
// Catches an operation added without a name, or the reverse. It compares only the counts, so two
// names in the wrong order still compile.
static_assert(sizeof operationNames / sizeof operationNames[0] == OperationCount);

struct State {
    // Between steps model[i] describes mat[i] exactly. Any operation that changes one of them must
    // bring the other in line before step() reaches its final checkAll().
    RealMatrix mat[3];
    Model model[3];

    void checkAll()
    {
        // The arithmetic flag is off because NaN bits were already adopted when the operation
        // checked its own result; anything that differs now is a change nobody asked for.
        for (int i = 0; i < 3; ++i)
            expectMatrix(mat[i], model[i], false, "matrix changed unexpectedly");
    }

    // Checks a new result, then moves it into matrix i.
    void store(int i, RealMatrix&& result, Model expected, bool arithmetic)
    {
        // expected is the function's own copy, because this check may put NaN bits into it and
        // that adjusted copy is what becomes the model below.
        expectMatrix(result, expected, arithmetic, "new result");
        // Must come before the assignment to mat[i]: i may also be an operand, and only now can it
        // be seen that computing the result left it alone.
        checkAll(); // no operand was changed
        mat[i] = std::move(result);
        // result refers to the caller's object, so it can still be inspected after the move. The
        // standard asks only for a valid state; this harness asks for 0 x 0.
        require(result.rowCount() == 0 && result.columnCount() == 0 && result.empty(),
                "moved-from matrix is not 0 x 0");
        model[i] = std::move(expected);
    }
};

bool fits(std::uint32_t rows, std::uint32_t cols)
{
    return static_cast<std::uint64_t>(rows) * cols <= maxCount;
}

template <typename F>
void expectLengthError(F f)
{
    // Other exception types pass through and are reported as unexpected by LLVMFuzzerTestOneInput.
    // A normal return from f ends in fail() below.
    try {
        f();
    } catch (std::length_error const&) {
        return;
    }
    fail("a count beyond 32 bits was not refused with std::length_error");
}

// A sized fill: checked against its model, or refused when the count does
// not fit. Storage keeps its capacity and grows only to the exact count.
template <typename F>
void sizedFill(State& s, int i, std::uint32_t rows, std::uint32_t cols, double fill, bool eye, F call)
{
    std::size_t const capacityBefore = s.mat[i].capacity();
    if (!fits(rows, cols)) {
        // The model is left as it was, so checkAll() at the end of the step also shows that the
        // refused fill kept the old shape and elements.
        expectLengthError([&] { call(s.mat[i]); });
        require(s.mat[i].capacity() == capacityBefore, "refused fill changed the storage");
        return;
    }
    if (static_cast<std::uint64_t>(rows) * cols > maxElements)
        return;
    RealMatrix& returned = call(s.mat[i]);
    require(&returned == &s.mat[i], "fill does not return the matrix itself");
    Model expected = zerosModel(rows, cols, fill);
    if (eye)
        putLeadingDiagonal(expected);
    s.model[i] = expected;
    std::size_t const count = static_cast<std::size_t>(rows) * cols;
    // With a capacity of 100, a 3 x 4 fill must leave 100; with a capacity of 5 it must become
    // exactly 12, with no spare room.
    require(s.mat[i].capacity() == std::max(capacityBefore, count), "fill did not keep the capacity");
}

// Values for the operands of a large product: small integers (exact sums),
// doubles in [-1, 1) (every rounding shows when the order of additions
// changes), or signed ones and zeros (products of -0.0, sums that must
// still start at +0.0); a few decoded values (NaN, infinities) among them.
QEL_NO_COVERAGE Model productOperand(Decoder& in, std::uint32_t rows, std::uint32_t cols)
{
    Model m = zerosModel(rows, cols, +0.0);
    // The generator below is a xorshift, which would stay at zero forever if started there;
    // setting the lowest bit rules that out. The whole operand thus costs four input bytes plus a
    // few choices.
    std::uint64_t seed = in.in.ConsumeIntegral<std::uint32_t>() | 1u;
    int const style = in.in.ConsumeIntegralInRange<int>(0, 2);
    static double const signedUnits[] = {1.0, -1.0, +0.0, -0.0};
    for (double& v : m.e) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        // The first style gives integers from -8 to 8. In the second, seed >> 11 leaves 53 bits,
        // which scaled by 2^-52 lie in [0, 2) and after the subtraction in [-1, 1).
        v = style == 0   ? static_cast<double>(static_cast<int>(seed % 17) - 8)
            : style == 1 ? static_cast<double>(seed >> 11) * 0x1p-52 - 1.0
                         : signedUnits[seed % 4];
    }
    int const specials = in.in.ConsumeIntegralInRange<int>(0, 3);
    // The emptiness test protects the limit below, where size() - 1 would wrap for an operand
    // without elements.
    for (int k = 0; k < specials && !m.e.empty(); ++k) {
        std::uint32_t const at = in.upTo(static_cast<std::uint32_t>(m.e.size() - 1));
        m.e[at] = in.value();
    }
    return m;
}

RealMatrix matrixOf(Model const& m)
{
    RealMatrix result(m.rows, m.cols);
    std::copy(m.e.begin(), m.e.end(), result.data());
    return result;
}

// Shapes around the product's tiles (6 x 8) and cache blocks (256 deep,
// 144 rows, 4096 columns), within a budget of elements and terms.
void largeProduct(State& s, Decoder& in, int i)
{
    std::uint32_t m = 0, k = 0, n = 0;
    // Case 1 takes k from 250 to 530, across one and two depths of 256; case 2 takes m from 130 to
    // 300, across 144 and 288; case 3 takes n across 4096; the last crosses the row and depth
    // limits together. The ranges themselves bound the work: the largest is 3 * 80 * 4110 = 986400
    // terms, below maxProductTerms, so no check is made here.
    switch (in.in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: m = in.upTo(24); k = in.upTo(24); n = in.upTo(24); break;
    case 1: m = in.upTo(24); k = 250 + in.upTo(280); n = in.upTo(24); break;
    case 2: m = 130 + in.upTo(170); k = in.upTo(24); n = in.upTo(24); break;
    case 3: m = in.upTo(3); k = in.upTo(80); n = 4080 + in.upTo(30); break;
    default: m = 140 + in.upTo(10); k = 250 + in.upTo(20); n = in.upTo(16); break;
    }
    Model const a = productOperand(in, m, k);
    Model const b = productOperand(in, k, n);
    RealMatrix left = matrixOf(a);
    RealMatrix const right = matrixOf(b);
    Model expected = productModel(a, b);
    // Both forms must give the same bits, so the input picks one. Matrix i serves only as the
    // destination and does not take part in the product.
    if (in.flag()) {
        s.store(i, left * right, expected, true);
    } else {
        left *= right;
        s.store(i, std::move(left), expected, true);
    }
}

void reduction(State& s, Decoder& in)
{
    int const i = in.matrix();
    RealMatrix const& m = s.mat[i];
    Model const& model = s.model[i];
    std::uint64_t const count = static_cast<std::uint64_t>(model.rows) * model.cols;
    int const which = in.in.ConsumeIntegralInRange<int>(0, 14);
    static char const* const names[] = {"sum", "max", "min", "mean", "sumRow", "meanRow", "maxRow",
                                        "minRow", "sumColumn", "meanColumn", "maxColumn",
                                        "minColumn", "trace", "var", "std"};
    currentOperation = names[which];
    switch (which) {
    case 0: expectScalar(sumModel(model), m.sum(), true, "sum"); break;
    case 1: {
        // An element, so its bits; NaN of any kind when there is none.
        double const expected = extremeModel(model, allIndices(model), greater);
        // The flag is true only for an empty matrix. Otherwise the extreme is one of the elements,
        // and even a NaN must come back with its own bits.
        expectScalar(expected, m.max(), model.e.empty(), "max");
        break;
    }
    case 2: {
        double const expected = extremeModel(model, allIndices(model), smaller);
        expectScalar(expected, m.min(), model.e.empty(), "min");
        break;
    }
    case 3: expectScalar(meanModel(model), m.mean(), true, "mean"); break;
    case 4: {
        // The index may lie past the last row, where the library must agree with the empty walk
        // instead of reading outside its storage.
        std::uint32_t const r = in.index(model.rows);
        expectScalar(sumOf(model, rowWalk(model, r)), m.sumRow(r), true, "sumRow");
        break;
    }
    case 5: {
        std::uint32_t const r = in.index(model.rows);
        // Only a matrix without columns needs the special case. A row index out of range gives an
        // empty sum divided by cols, which is +0.0 as well.
        double const expected = model.cols == 0 ? +0.0 : sumOf(model, rowWalk(model, r)) / static_cast<double>(model.cols);
        expectScalar(expected, m.meanRow(r), true, "meanRow");
        break;
    }
    case 6: case 7: {
        std::uint32_t const r = in.index(model.rows);
        std::vector<std::size_t> const walk = rowWalk(model, r);
        double const expected = which == 6 ? extremeModel(model, walk, greater) : extremeModel(model, walk, smaller);
        expectScalar(expected, which == 6 ? m.maxRow(r) : m.minRow(r), walk.empty(), names[which]);
        break;
    }
    case 8: {
        // Column indices are tested around two limits: the number of columns, and the number of
        // elements, because a column index beyond cols still visits elements until the flat index
        // passes the end.
        std::uint32_t const c = in.index(in.flag() ? model.cols : count);
        expectScalar(sumOf(model, columnWalk(model, c)), m.sumColumn(c), true, "sumColumn");
        break;
    }
    case 9: {
        std::uint32_t const c = in.index(in.flag() ? model.cols : count);
        double const expected = model.rows == 0 ? +0.0 : sumOf(model, columnWalk(model, c)) / static_cast<double>(model.rows);
        expectScalar(expected, m.meanColumn(c), true, "meanColumn");
        break;
    }
    case 10: case 11: {
        std::uint32_t const c = in.index(in.flag() ? model.cols : count);
        std::vector<std::size_t> const walk = columnWalk(model, c);
        double const expected = which == 10 ? extremeModel(model, walk, greater) : extremeModel(model, walk, smaller);
        expectScalar(expected, which == 10 ? m.maxColumn(c) : m.minColumn(c), walk.empty(), names[which]);
        break;
    }
    case 12: expectScalar(traceModel(model), m.trace(), true, "trace"); break;
    case 13: expectScalar(varModel(model), m.var(), false, "var"); break;
    // The variance is not negative and not NaN, so neither is its root, and the comparison can be
    // exact.
    default: expectScalar(std::sqrt(varModel(model)), m.std(), false, "std"); break;
    }
}

// Runs one operation on the library and the model, compares the two, and ends by checking all
// three matrices. A case that breaks early, because it is refused or too large, must leave both
// sides untouched for that last check to pass.
void step(State& s, Decoder& in)
{
    Operation const op = static_cast<Operation>(in.in.ConsumeIntegralInRange<int>(0, OperationCount - 1));
    currentOperation = operationNames[op];
    int const i = in.matrix(); // the result
    switch (op) {
    case SizedConstruct: {
        Decoder::Shape const shape = in.shape();
        std::uint32_t const rows = shape.rows;
        std::uint32_t const cols = shape.cols;
        if (!fits(rows, cols)) {
            expectLengthError([&] { RealMatrix t(rows, cols); });
            break;
        }
        if (static_cast<std::uint64_t>(rows) * cols > maxElements)
            break;
        RealMatrix t(rows, cols);
        s.store(i, std::move(t), zerosModel(rows, cols, +0.0), false);
        break;
    }
    case DefaultConstruct: {
        RealMatrix t;
        require(t.capacity() == 0, "default matrix holds storage");
        s.store(i, std::move(t), Model{}, false);
        break;
    }
    case CopyConstruct: {
        int const j = in.matrix();
        RealMatrix t(s.mat[j]);
        // The source may hold more capacity than it uses; the copy must not inherit it.
        require(t.capacity() == t.elementCount(), "copy's storage is not of exactly the source's size");
        s.store(i, std::move(t), s.model[j], false);
        break;
    }
    case MoveConstruct: {
        int const j = in.matrix();
        // i and j may be equal, so the contents are saved before the source's model is reset, and
        // model[i] is written last. In that case the matrix ends up with its old elements again.
        Model const moved = s.model[j];
        RealMatrix t(std::move(s.mat[j]));
        s.model[j] = Model{};
        expectMatrix(s.mat[j], s.model[j], false, "moved-from matrix");
        Model expected = moved;
        expectMatrix(t, expected, false, "moved-to matrix");
        // t is a named object, so this is a copy assignment, and t keeps its contents until the
        // end of the case.
        s.mat[i] = t;
        s.model[i] = moved;
        break;
    }
    case CopyAssign: {
        int const j = in.matrix();
        std::size_t const capacityBefore = s.mat[i].capacity();
        std::size_t const n = s.model[j].e.size();
        RealMatrix& returned = (s.mat[i] = s.mat[j]);
        require(&returned == &s.mat[i], "assignment does not return the target");
        s.model[i] = s.model[j];
        // Assigning a matrix to itself is covered too: its capacity is already at least n and has
        // to stay the same.
        require(s.mat[i].capacity() == (capacityBefore >= n ? capacityBefore : n),
                "assignment did not reuse storage that was large enough, or grew it inexactly");
        break;
    }
    case MoveAssign: {
        int const j = in.matrix();
        RealMatrix& target = s.mat[i];
        RealMatrix& source = s.mat[j];
        target = std::move(source);
        if (i == j) {
            // Moving a matrix onto itself: kept, or left empty; never torn.
            if (!(target.rowCount() == 0 && target.columnCount() == 0 && target.empty()))
                break;
            s.model[i] = Model{};
        } else {
            s.model[i] = s.model[j];
            s.model[j] = Model{};
        }
        break;
    }
    case SwallowExternal: {
        std::uint32_t const n = in.flag() ? in.upTo(64) : in.upTo(5000);
        std::vector<double> values(n); // exactly n: a read beyond is a heap overflow
        for (double& v : values)
            v = in.value();
        std::size_t const capacityBefore = s.mat[i].capacity();
        double const* source = (n == 0 && in.flag()) ? nullptr : values.data();
        s.mat[i].swallowFlatArray(source, n);
        // The result is one row of n values; with n == 0 that is 1 x 0 and not 0 x 0.
        s.model[i] = Model{1, n, values};
        require(s.mat[i].capacity() == std::max<std::size_t>(capacityBefore, n),
                "swallowFlatArray did not keep the capacity");
        break;
    }
    case SwallowAliased: {
        // j may equal i, so the source can lie inside the storage being overwritten. With 10
        // elements and offset 4, up to 6 values are taken from the middle of it.
        int const j = in.matrix();
        std::uint32_t const size = static_cast<std::uint32_t>(s.model[j].e.size());
        std::uint32_t const offset = in.upTo(size);
        std::uint32_t const n = in.upTo(size - offset);
        // Copied from the model before the call, as the matrix may be overwriting its own source.
        std::vector<double> const values(s.model[j].e.begin() + offset, s.model[j].e.begin() + offset + n);
        double const* source = s.mat[j].data();
        // For an empty matrix data() may be null; the pointer is then passed on unchanged with n
        // == 0.
        if (size != 0)
            source += offset;
        s.mat[i].swallowFlatArray(source, n);
        s.model[i] = Model{1, n, values};
        break;
    }
    case SetElement: case GetElement: {
        Model& model = s.model[i];
        // Besides there being no element to address, rows - 1 or cols - 1 would wrap for an empty
        // side.
        if (model.e.empty())
            break;
        std::uint32_t const r = in.upTo(model.rows - 1);
        std::uint32_t const c = in.upTo(model.cols - 1);
        if (op == SetElement) {
            double const v = in.value();
            s.mat[i](r, c) = v;
            model.e[model.index(r, c)] = v;
        } else {
            RealMatrix const& m = s.mat[i];
            expectScalar(model.e[model.index(r, c)], m(r, c), false, "element (r, c)");
            // Read once more through the matrix that is not const, which can select a different
            // overload of operator().
            expectScalar(model.e[model.index(r, c)], s.mat[i](r, c), false, "element (r, c)");
        }
        break;
    }
    case Ones: case Zeros: case Eye: {
        RealMatrix& returned = op == Ones ? s.mat[i].ones() : op == Zeros ? s.mat[i].zeros() : s.mat[i].eye();
        require(&returned == &s.mat[i], "fill does not return the matrix itself");
        Model& model = s.model[i];
        std::fill(model.e.begin(), model.e.end(), op == Ones ? 1.0 : +0.0);
        if (op == Eye)
            putLeadingDiagonal(model);
        break;
    }
    case ZerosShaped: case OnesShaped: case EyeShaped: {
        Decoder::Shape const shape = in.shape();
        std::uint32_t const r = shape.rows;
        std::uint32_t const c = shape.cols;
        double const fill = op == OnesShaped ? 1.0 : +0.0;
        sizedFill(s, i, r, c, fill, op == EyeShaped, [&](RealMatrix& m) -> RealMatrix& {
            return op == ZerosShaped ? m.zeros(r, c) : op == OnesShaped ? m.ones(r, c) : m.eye(r, c);
        });
        break;
    }
    case ZerosSquare: case OnesSquare: case EyeSquare: {
        std::uint32_t const n = in.side();
        double const fill = op == OnesSquare ? 1.0 : +0.0;
        sizedFill(s, i, n, n, fill, op == EyeSquare, [&](RealMatrix& m) -> RealMatrix& {
            return op == ZerosSquare ? m.zeros(n) : op == OnesSquare ? m.ones(n) : m.eye(n);
        });
        break;
    }
    case Fxn: {
        ElementFunction const& f = elementFunctions[in.upTo(sizeof elementFunctions / sizeof elementFunctions[0] - 1)];
        fxnArguments.clear();
        s.mat[i].fxn(f.traced);
        // Once per element, in storage order.
        Model const& before = s.model[i];
        require(fxnArguments.size() == before.e.size(), "fxn did not call its function once per element");
        for (std::size_t k = 0; k < before.e.size(); ++k)
            if (bitsOf(fxnArguments[k]) != bitsOf(before.e[k]))
                failBits("fxn argument", k, before.e[k], fxnArguments[k]);
        Model expected = elementwise(before, f.plain);
        expectMatrix(s.mat[i], expected, true, "fxn result");
        s.model[i] = expected;
        break;
    }
    case Negate: {
        RealMatrix& returned = s.mat[i].negate();
        require(&returned == &s.mat[i], "negate does not return the matrix itself");
        // No comparison is needed here: checkAll() below is exact, so it also shows that the sign
        // of each NaN was flipped and its payload kept.
        s.model[i] = elementwise(s.model[i], flipped);
        break;
    }
    case AddScalarInPlace: case SubtractScalarInPlace: case MultiplyScalarInPlace: case DivideScalarInPlace: {
        double const x = in.value();
        RealMatrix& m = s.mat[i];
        RealMatrix* returned = nullptr;
        Model expected;
        if (op == AddScalarInPlace) {
            returned = &(m += x);
            expected = elementwise(s.model[i], [x](double e) { return e + x; });
        } else if (op == SubtractScalarInPlace) {
            returned = &(m -= x);
            expected = elementwise(s.model[i], [x](double e) { return e - x; });
        } else if (op == MultiplyScalarInPlace) {
            returned = &(m *= x);
            expected = elementwise(s.model[i], [x](double e) { return e * x; });
        } else {
            returned = &(m /= x);
            expected = elementwise(s.model[i], [x](double e) { return e / x; });
        }
        require(returned == &m, "operator does not return the matrix itself");
        // Must precede the assignment to the model, since this call may replace NaN bits in
        // expected with those the library produced.
        expectMatrix(m, expected, true, "in-place scalar result");
        s.model[i] = expected;
        break;
    }
    case AddInPlace: case SubtractInPlace: {
        int const j = in.matrix(); // may be i itself
        // Both operands are copied before the call, so the expected result is formed from the old
        // values even when i and j are the same matrix.
        Model const a = s.model[i];
        Model const b = s.model[j];
        RealMatrix* returned = op == AddInPlace ? &(s.mat[i] += s.mat[j]) : &(s.mat[i] -= s.mat[j]);
        require(returned == &s.mat[i], "operator does not return the matrix itself");
        Model expected = op == AddInPlace ? combined(a, b, [](double x, double y) { return x + y; })
                                          : combined(a, b, [](double x, double y) { return x - y; });
        expectMatrix(s.mat[i], expected, sameShape(a, b), "in-place matrix result");
        s.model[i] = expected;
        break;
    }
    case UnaryMinus: {
        int const j = in.matrix();
        RealMatrix const& m = s.mat[j];
        s.store(i, -m, elementwise(s.model[j], flipped), false);
        break;
    }
    case Dot: {
        int const j = in.matrix();
        int const k = in.matrix();
        s.store(i, s.mat[j].dot(s.mat[k]), dotModel(s.model[j], s.model[k]), true);
        break;
    }
    case MatrixPlusScalar: case ScalarPlusMatrix: case MatrixMinusScalar: case ScalarMinusMatrix:
    case MatrixOverScalar: case MatrixTimesScalar: case ScalarTimesMatrix: {
        int const j = in.matrix();
        double const x = in.value();
        RealMatrix const& m = s.mat[j];
        Model const& model = s.model[j];
        switch (op) {
        case MatrixPlusScalar: s.store(i, m + x, elementwise(model, [x](double e) { return x + e; }), true); break;
        case ScalarPlusMatrix: s.store(i, x + m, elementwise(model, [x](double e) { return x + e; }), true); break;
        case MatrixMinusScalar: s.store(i, m - x, elementwise(model, [x](double e) { return e - x; }), true); break;
        // The difference is taken as e - x and then negated, which shows in the sign of zero: for
        // e = 2 and x = 2, e - x is +0.0 and the result must be -0.0, where x - e would give +0.0.
        case ScalarMinusMatrix: s.store(i, x - m, elementwise(model, [x](double e) { return flipped(e - x); }), true); break;
        case MatrixOverScalar: s.store(i, m / x, elementwise(model, [x](double e) { return e / x; }), true); break;
        case MatrixTimesScalar: s.store(i, m * x, elementwise(model, [x](double e) { return x * e; }), true); break;
        default: s.store(i, x * m, elementwise(model, [x](double e) { return x * e; }), true); break;
        }
        break;
    }
    case AddMatrices: case SubtractMatrices: {
        int const j = in.matrix();
        int const k = in.matrix();
        Model const& a = s.model[j];
        Model const& b = s.model[k];
        if (op == AddMatrices)
            s.store(i, s.mat[j] + s.mat[k], combined(a, b, [](double x, double y) { return x + y; }), sameShape(a, b));
        else
            s.store(i, s.mat[j] - s.mat[k], combined(a, b, [](double x, double y) { return x - y; }), sameShape(a, b));
        break;
    }
    case Product: case ProductInPlace: {
        // a * b into matrix i, or matrix i *= b; b may be the left operand.
        int const l = op == Product ? in.matrix() : i;
        int const r = in.matrix();
        Model const& a = s.model[l];
        Model const& b = s.model[r];
        RealMatrix const& left = s.mat[l];
        RealMatrix const& right = s.mat[r];
        if (a.cols == b.rows) {
            // Empty operands can ask for a huge result: 70000 x 0 times 0 x 70000 would have
            // 4900000000 elements, which the library must refuse although neither operand holds
            // any.
            if (!fits(a.rows, b.cols)) {
                expectLengthError([&] { RealMatrix t = left * right; });
                // After the refusal matrix i must be unchanged, which the final checkAll()
                // confirms because its model was not touched.
                if (op == ProductInPlace)
                    expectLengthError([&] { s.mat[i] *= right; });
                break;
            }
            std::uint64_t const count = static_cast<std::uint64_t>(a.rows) * b.cols;
            // count is tested first, so the multiplication is reached only with count at most
            // 16384 and cannot overflow 64 bits.
            if (count > maxElements || count * a.cols > maxProductTerms)
                break;
        }
        // Computed before the library runs, while a and b still refer to the models of the old
        // operands; for the in-place form a is model[i] itself.
        Model expected = productModel(a, b);
        if (op == Product) {
            s.store(i, left * right, expected, true);
        } else {
            RealMatrix& returned = (s.mat[i] *= right); // right may be s.mat[i]
            require(&returned == &s.mat[i], "operator*= does not return the matrix itself");
            expectMatrix(s.mat[i], expected, true, "in-place product");
            s.model[i] = expected;
        }
        break;
    }
    case Reduction:
        reduction(s, in);
        break;
    case Unique: {
        int const j = in.matrix(); // the source; i, the output, may be the same
        // Worked out first because the output may be the source matrix, whose model is replaced
        // below.
        Model expected = uniqueModel(s.model[j]);
        s.mat[j].unique(s.mat[i]);
        s.model[i] = expected;
        break;
    }
    case Scramble: {
        // Not an operation of the library: varied values written through
        // data(), so that large matrices hold more than fills give them.
        std::uint64_t seed = in.in.ConsumeIntegral<std::uint32_t>() | 1u;
        bool const integers = in.flag();
        Model& model = s.model[i];
        // For an empty matrix the pointer is not used, as the loop runs once per model element.
        double* data = s.mat[i].data();
        for (std::size_t k = 0; k < model.e.size(); ++k) {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            double const v = integers ? static_cast<double>(static_cast<int>(seed % 17) - 8)
                                      : static_cast<double>(seed >> 11) * 0x1p-52 - 1.0;
            // The same value goes into both sides, so the pair stays equal without any arithmetic
            // by the library.
            data[k] = v;
            model.e[k] = v;
        }
        break;
    }
    case LargeProduct:
        largeProduct(s, in, i);
        break;
    case DotExpiring: {
        // The rvalue form works in the storage of the expiring left operand,
        // whose right operand may be that matrix itself.
        int const j = in.matrix();
        int const k = in.matrix();
        bool const itself = in.flag();
        // A copy is consumed, so matrix j itself stays intact and is still compared with its model
        // afterwards.
        RealMatrix left(s.mat[j]);
        RealMatrix const& right = itself ? left : s.mat[k];
        // When left is its own right operand, the library writes over the values it is still
        // reading; the model uses two separate reads of model[j].
        Model const expected = dotModel(s.model[j], itself ? s.model[j] : s.model[k]);
        RealMatrix result = std::move(left).dot(right);
        // The state of the expired operand is left open, except that its count must still match
        // its shape.
        require(left.elementCount() == static_cast<std::uint64_t>(left.rowCount()) * left.columnCount(),
                "expired operand torn");
        s.store(i, std::move(result), expected, true);
        break;
    }
    case OperationCount:
        break;
    }
    // Runs after skipped and refused operations too, so damage to a matrix that took no part is
    // caught in the step that caused it, while currentOperation still names that step.
    s.checkAll();
    if (tracing)
        std::fprintf(stderr, "%-28s -> %d   %u x %u | %u x %u | %u x %u\n", operationNames[op], i,
                     s.model[0].rows, s.model[0].cols, s.model[1].rows, s.model[1].cols,
                     s.model[2].rows, s.model[2].cols);
}

} // namespace

// Each input starts with three empty matrices, so a crash can be reproduced from its bytes alone.
// The state is declared before the decoder, which keeps a pointer to its models.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    State s;
    Decoder in(data, size, s.model);
    // Every operation is checked over all three matrices; the budget keeps
    // one input from running for seconds.
    std::uint64_t work = 0;
    // The loop also ends when the bytes run out, since further steps would all decode to the same
    // operation with the lowest choices.
    for (int n = 0; n < maxOperations && !in.done() && work < workBudget; ++n) {
        try {
            step(s, in);
        } catch (std::exception const& e) {
            std::fprintf(stderr, "matrix_fuzz: %s: unexpected exception: %s\n", currentOperation, e.what());
            std::abort();
        }
        // Elements are charged for the checks of all matrices, product terms for the model's
        // triple loop, which can cost far more than the size of its result suggests.
        work += s.model[0].e.size() + s.model[1].e.size() + s.model[2].e.size() + productTerms;
        // The counter is global and only added to by productModel; without the reset, every later
        // step and the next input would be charged for this product again.
        productTerms = 0;
    }
    return 0;
}
