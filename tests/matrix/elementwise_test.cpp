// Negation, addition and subtraction with scalars and matrices, in place and
// as new results.

#include "MatrixTesting.h"

#include <cmath>
#include <functional>
#include <string>

using matrixtest::hasBits;
using matrixtest::inf;
using matrixtest::matrixOf;
using matrixtest::qnan;
using matrixtest::valuesOf;
using qel::RealMatrix;

namespace {

using testing_bits::fromBits;

// The exponent bits are all ones and the top fraction bit is set, which makes a quiet NaN; the low
// bits 0x12345 are there to show whether a payload survives.
double const quietNanWithPayload = fromBits(0x7ff8000000012345);
// The top fraction bit is clear and the rest is not zero, so this is a signalling NaN and not an
// infinity. Arithmetic such as 0.0 - x would quieten it and change its bits; a pure sign flip does
// not.
double const signallingNan = fromBits(0x7ff0000000000001);

// Every special value, twice in sign.
std::vector<double> const specials = {
    +0.0, -0.0, 1.5, -2.0, inf, -inf, quietNanWithPayload, -quietNanWithPayload, signallingNan,
};

TEST(ElementwiseNegation, FlipsTheSignBitOnly)
{
    RealMatrix m = matrixOf(3, 3, specials);
    RealMatrix const copy = m;
    m.negate();
    // The expected value is made in integers, with bit 63 flipped: 1.5, 0x3ff8000000000000, has to
    // become 0xbff8000000000000. No floating-point operation on the expected side can then alter a
    // NaN.
    for (std::size_t i = 0; i < specials.size(); ++i)
        EXPECT_BITS_EQ(fromBits(testing_bits::bitsOf(specials[i]) ^ (std::uint64_t{1} << 63)), m.data()[i])
            << "element " << i;
    // m was negated in place and has just been checked, so it serves as the expected value for
    // operator-().
    EXPECT_TRUE(hasBits(-copy, m));
    EXPECT_TRUE(hasBits(copy, 3, 3, specials)); // operator-() leaves its operand alone
    EXPECT_TRUE(hasBits(m.negate(), 3, 3, specials)); // twice restores every bit
}

TEST(ElementwiseNegation, DiffersFromSubtractionFromZero)
{
    RealMatrix const zero = matrixOf(1, 1, {+0.0});
    // Flipping the sign of +0.0 gives -0.0, whereas the subtraction 0.0 - 0.0 rounds to +0.0. A
    // negation written as a subtraction from zero would fail here.
    EXPECT_TRUE(hasBits(-zero, 1, 1, {-0.0}));
    EXPECT_TRUE(hasBits(0.0 - zero, 1, 1, {-0.0})); // -(e - x) is a negation too
    // With the scalar on the right it is a plain subtraction, so the zero stays positive.
    EXPECT_TRUE(hasBits(zero - 0.0, 1, 1, {+0.0}));
}

// Bit for bit, except that where a NaN is expected any NaN will do: which NaN
// the processor makes for 0 / 0 is not defined.
::testing::AssertionResult hasArithmeticBits(RealMatrix const& m, std::uint32_t rows, std::uint32_t cols,
                                             std::vector<double> expected)
{
    // Only a pair of NaNs is evened out; a NaN against a number still fails in hasBits. The loop
    // also stops at the end of m, so a result that is too small is not read past its end before
    // hasBits compares the shapes. expected is taken by value, so the table of the caller keeps
    // its NaNs.
    for (std::size_t i = 0; i < expected.size() && i < m.elementCount(); ++i)
        if (std::isnan(expected[i]) && std::isnan(m.data()[i]))
            expected[i] = m.data()[i];
    return hasBits(m, rows, cols, expected);
}

TEST(ElementwiseScalar, InPlaceAndNewResults)
{
    struct Case {
        std::string name;
        // Takes a const matrix, so the compound operators work on a copy r and hand that back.
        // Both kinds of operator then fit one table.
        std::function<RealMatrix(RealMatrix const&)> apply;
        std::vector<double> expected;
    };
    // 2.0 equals the scalar of the additive cases, so a difference of zero arises and its sign can
    // be checked. The two zeros give NaN when divided by zero, and inf must stay infinite.
    std::vector<double> const values = {2.0, 3.0, -0.0, inf, -1.0, +0.0};
    Case const cases[] = {
        {"m += 2", [](RealMatrix const& m) { RealMatrix r(m); r += 2.0; return r; }, {4.0, 5.0, 2.0, inf, 1.0, 2.0}},
        {"m -= 2", [](RealMatrix const& m) { RealMatrix r(m); r -= 2.0; return r; }, {+0.0, 1.0, -2.0, inf, -3.0, -2.0}},
        {"m + 2", [](RealMatrix const& m) { return m + 2.0; }, {4.0, 5.0, 2.0, inf, 1.0, 2.0}},
        {"2 + m", [](RealMatrix const& m) { return 2.0 + m; }, {4.0, 5.0, 2.0, inf, 1.0, 2.0}},
        {"m - 2", [](RealMatrix const& m) { return m - 2.0; }, {+0.0, 1.0, -2.0, inf, -3.0, -2.0}},
        // -(e - x): where e == x the zero is negative, and 2 - 3 is -1.
        {"2 - m", [](RealMatrix const& m) { return 2.0 - m; }, {-0.0, -1.0, 2.0, -inf, 3.0, 2.0}},
        {"m / 2", [](RealMatrix const& m) { return m / 2.0; }, {1.0, 1.5, -0.0, inf, -0.5, +0.0}},
        // True division: 3 * 0.1 would be 0.30000000000000004.
        {"m / 10", [](RealMatrix const& m) { return m / 10.0; }, {0.2, 0.3, -0.0, inf, -0.1, +0.0}},
        {"m /= 10", [](RealMatrix const& m) { RealMatrix r(m); r /= 10.0; return r; }, {0.2, 0.3, -0.0, inf, -0.1, +0.0}},
        // By either zero: infinities of the quotient's sign, NaN for 0 / 0.
        {"m / +0", [](RealMatrix const& m) { return m / 0.0; }, {inf, inf, qnan, inf, -inf, qnan}},
        {"m / -0", [](RealMatrix const& m) { return m / -0.0; }, {-inf, -inf, qnan, -inf, inf, qnan}},
        {"m /= +0", [](RealMatrix const& m) { RealMatrix r(m); r /= 0.0; return r; }, {inf, inf, qnan, inf, -inf, qnan}},
        {"m /= -0", [](RealMatrix const& m) { RealMatrix r(m); r /= -0.0; return r; }, {-inf, -inf, qnan, -inf, inf, qnan}},
        {"m + -0", [](RealMatrix const& m) { return m + -0.0; }, {2.0, 3.0, -0.0, inf, -1.0, +0.0}},
        {"m - +0", [](RealMatrix const& m) { return m - 0.0; }, {2.0, 3.0, -0.0, inf, -1.0, +0.0}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        RealMatrix const m = matrixOf(2, 3, values);
        EXPECT_TRUE(hasArithmeticBits(c.apply(m), 2, 3, c.expected));
        // The operand is compared without the allowance for NaNs, since nothing may write to it.
        EXPECT_TRUE(hasBits(m, 2, 3, values));
    }
}

TEST(ElementwiseScalar, EmptyMatrixIsUnaffected)
{
    // There are no elements to change, but the three columns have to survive, also in the new
    // matrix that 1.0 - m returns.
    RealMatrix m(0, 3);
    m += 1.0;
    m -= 1.0;
    m.negate();
    EXPECT_TRUE(hasBits(m, 0, 3, {}));
    EXPECT_TRUE(hasBits(1.0 - m, 0, 3, {}));
}

TEST(ElementwiseMatrix, MatchingShapesCombineElementByElement)
{
    RealMatrix const a = matrixOf(2, 2, {1.0, 2.5, -0.0, 4.0});
    RealMatrix const b = matrixOf(2, 2, {1.0, -0.5, -0.0, inf});
    EXPECT_TRUE(hasBits(a + b, 2, 2, {2.0, 2.0, -0.0, inf}));
    // Equal operands give +0.0, even for -0.0 - -0.0, while the sum of two negative zeros above
    // stays -0.0.
    EXPECT_TRUE(hasBits(a - b, 2, 2, {+0.0, 3.0, +0.0, -inf}));
    RealMatrix sum = a;
    sum += b;
    // The compound forms are held against a + b and a - b, which the literals above have already
    // settled.
    EXPECT_TRUE(hasBits(sum, a + b));
    RealMatrix difference = a;
    difference -= b;
    EXPECT_TRUE(hasBits(difference, a - b));
    EXPECT_TRUE(hasBits(a, 2, 2, {1.0, 2.5, -0.0, 4.0}));
}

// Equal element counts are not enough: rows and cols must both match.
TEST(ElementwiseMatrix, UnequalShapesLeaveTheLeftOperand)
{
    struct Case {
        std::uint32_t aRows, aCols, bRows, bCols;
    };
    // In each pair the element counts agree, such as 2 x 3 and 3 x 2 with six, or 1 x 0 and 0 x 0
    // with none. A comparison of counts alone would let them through.
    Case const cases[] = {{2, 3, 3, 2}, {1, 0, 0, 0}, {0, 0, 1, 0}, {2, 2, 1, 4}, {1, 4, 4, 1}};
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.aRows) + "x" + std::to_string(c.aCols) + " with " +
                     std::to_string(c.bRows) + "x" + std::to_string(c.bCols));
        std::vector<double> values(std::size_t{c.aRows} * c.aCols);
        // The values are -0.5, 0.5, 1.5 and so on, and b is all ones, so adding or subtracting
        // even one element would change the bits.
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<double>(i) - 0.5;
        RealMatrix const a = matrixOf(c.aRows, c.aCols, values);
        RealMatrix b(c.bRows, c.bCols);
        b.ones();
        EXPECT_TRUE(hasBits(a + b, a));
        EXPECT_TRUE(hasBits(a - b, a));
        RealMatrix inPlace = a;
        // The same copy goes through both operators. The returned matrix is what hasBits sees, so
        // the result of a refused operation must equal a as well.
        EXPECT_TRUE(hasBits(inPlace += b, a));
        EXPECT_TRUE(hasBits(inPlace -= b, a));
    }
}

TEST(ElementwiseMatrix, OperandThatIsTheMatrixItself)
{
    std::vector<double> const values = {1.5, -0.0, inf, qnan, -3.0, 0.0};
    RealMatrix m = matrixOf(2, 3, values);
    // Source and destination are the same storage, so an element must be read as both operands
    // before its sum is stored: 1.5 becomes 3.0. Both operands carry the same NaN, so it does not
    // matter which of them is passed on.
    m += m;
    EXPECT_TRUE(hasBits(m, 2, 3, {3.0, -0.0, inf, qnan, -6.0, 0.0}));

    m = matrixOf(2, 3, values);
    m -= m;
    // Checked one by one, because the sign and payload of the NaN from inf - inf are not fixed and
    // a list of exact bits could not name them.
    EXPECT_BITS_EQ(+0.0, m(0, 0));
    EXPECT_BITS_EQ(+0.0, m(0, 1));
    EXPECT_TRUE(std::isnan(m(0, 2))); // inf - inf
    EXPECT_TRUE(std::isnan(m(1, 0)));
    EXPECT_BITS_EQ(+0.0, m(1, 1));
    EXPECT_BITS_EQ(+0.0, m(1, 2));

    RealMatrix const a = matrixOf(1, 2, {1.0, -2.0});
    EXPECT_TRUE(hasBits(a + a, 1, 2, {2.0, -4.0}));
    EXPECT_TRUE(hasBits(a - a, 1, 2, {+0.0, +0.0}));
}

} // namespace
