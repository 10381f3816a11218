// Means, row and column reductions, trace, variance and standard deviation,
// including the degenerate shapes and the calls beyond the limits.

#include "MatrixTesting.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

using matrixtest::hasBits;
using matrixtest::inf;
using matrixtest::matrixOf;
using matrixtest::qnan;
using qel::RealMatrix;

namespace {

// As a row or column index this lies far outside, and arithmetic on it in 32 bits wraps: the index
// plus one is 0, and the index times two columns is 4294967294.
std::uint32_t const maxIndex = std::numeric_limits<std::uint32_t>::max();

using Reduction = std::function<double(RealMatrix const&)>;

// One row of a table. REDUCTION supplies the first two fields, so only the expected value is
// written by hand.
struct Case {
    std::string name;
    Reduction reduce;
    double expected;
};

// Compares bits, so the tables have to say which zero is meant, and a NaN result must have the
// very bits of qnan.
void expectAll(RealMatrix const& m, std::vector<Case> const& cases)
{
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_BITS_EQ(c.expected, c.reduce(m));
    }
}

// Expands to two initialisers, the text of the call and a lambda that makes it. The name in a
// failure message thus cannot drift from the call that was run.
#define REDUCTION(call) #call, [](RealMatrix const& m) { return m.call; }

TEST(ReductionsMean, AllElements)
{
    EXPECT_BITS_EQ(2.5, matrixOf(2, 2, {1, 2, 3, 4}).mean());
    // The sum starts at +0.0, and +0.0 + -0.0 is +0.0; a sum that started with the first element
    // would give -0.0.
    EXPECT_BITS_EQ(+0.0, matrixOf(1, 2, {-0.0, -0.0}).mean());
    // The total, 0.30000000000000004, divided by 3; not 0.1.
    EXPECT_BITS_EQ(0x1.999999999999bp-4, matrixOf(1, 3, {0.1, 0.1, 0.1}).mean());
}

// [1 2; 3 4; 5 6]: a column index at or beyond cols walks from the middle
// of a column; the column mean still divides by rows.
TEST(ReductionsWalks, RowsAndColumnsOfAThreeByTwo)
{
    // A column walk starts at the storage element with the column's index and steps by cols while
    // it is inside the six elements. Column 3 therefore reads 4 and 6: the sum is 10, and the mean
    // is 10 / 3 because there are three rows, though only two values were read. Column 4 reads
    // only the 5, and column 6 reads nothing.
    expectAll(matrixOf(3, 2, {1, 2, 3, 4, 5, 6}), {
        {REDUCTION(sumRow(1)), 7.0},
        {REDUCTION(meanRow(1)), 3.5},
        {REDUCTION(maxRow(2)), 6.0},
        {REDUCTION(minRow(0)), 1.0},
        {REDUCTION(sumColumn(1)), 12.0},
        {REDUCTION(meanColumn(0)), 3.0},
        {REDUCTION(maxColumn(0)), 5.0},
        {REDUCTION(minColumn(1)), 2.0},
        {REDUCTION(sumColumn(3)), 10.0},
        {REDUCTION(meanColumn(3)), 10.0 / 3.0},
        {REDUCTION(maxColumn(3)), 6.0},
        {REDUCTION(minColumn(3)), 4.0},
        {REDUCTION(sumColumn(4)), 5.0},
        {REDUCTION(maxColumn(5)), 6.0},
        {REDUCTION(sumColumn(6)), +0.0},
        {REDUCTION(meanColumn(6)), +0.0},
    });
}

TEST(ReductionsWalks, SumsStartAtPositiveZeroAndRunInIndexOrder)
{
    expectAll(matrixOf(2, 2, {-0.0, -0.0, -0.0, -0.0}), {
        {REDUCTION(sumRow(0)), +0.0},
        {REDUCTION(meanRow(1)), +0.0},
        {REDUCTION(sumColumn(0)), +0.0},
        {REDUCTION(meanColumn(1)), +0.0},
        {REDUCTION(trace()), +0.0},
    });
    // 1 + 1e16 rounds back to 1e16, so the order of the walk shows.
    expectAll(matrixOf(2, 3, {1, 1e16, -1e16, 1e16, -1e16, 1}), {
        {REDUCTION(sumRow(0)), +0.0},
        {REDUCTION(sumRow(1)), 1.0},
    });
    // The same by columns. Column 0 adds 1, 1e16, -1e16 and loses the 1; column 1 adds 1e16,
    // -1e16, 1 and keeps it. A walk from the bottom up would swap the two answers.
    expectAll(matrixOf(3, 2, {1, 1e16, 1e16, -1e16, -1e16, 1}), {
        {REDUCTION(sumColumn(0)), +0.0},
        {REDUCTION(sumColumn(1)), 1.0},
        {REDUCTION(sumColumn(2)), +0.0}, // 1e16, -1e16 from row 1 on
    });
    // The two diagonals hold the same three values in a different order, so the trace too must run
    // from the top left down.
    expectAll(matrixOf(3, 3, {1, 0, 0, 0, 1e16, 0, 0, 0, -1e16}), {{REDUCTION(trace()), +0.0}});
    expectAll(matrixOf(3, 3, {1e16, 0, 0, 0, -1e16, 0, 0, 0, 1}), {{REDUCTION(trace()), 1.0}});
}

// Every extreme, of the whole matrix, of a row and of a column (also one
// row further down, the first row skipped), follows one rule. Without
// elements they are NaN (ReductionsLimits).
TEST(ReductionsExtremes, FirstOfEqualWinsAndNaNOnlyInFirstPlace)
{
    struct ExtremeCase {
        char const* name;
        std::vector<double> values;
        double max;
        double min;
    };
    // The expected values follow from starting with the first element and replacing it only by one
    // that is strictly greater, or less for the minimum. Zeros of either sign are equal, so the
    // first stays. Comparisons with NaN are false, so a first NaN is never replaced and a later
    // one is passed over: 1, NaN, 3 gives the maximum 3.
    ExtremeCase const cases[] = {
        {"-0 before +0", {-0.0, +0.0}, -0.0, -0.0},
        {"+0 before -0", {+0.0, -0.0}, +0.0, +0.0},
        {"NaN first", {qnan, 1.0, 3.0}, qnan, qnan},
        {"NaN between, rising", {1.0, qnan, 3.0}, 3.0, 1.0},
        {"NaN between, falling", {3.0, qnan, 1.0}, 3.0, 1.0},
        {"infinities", {-inf, 2.0, inf, -1.0}, inf, -inf},
        {"one value", {5.0}, 5.0, 5.0},
    };
    for (ExtremeCase const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const n = static_cast<std::uint32_t>(c.values.size());
        RealMatrix const row = matrixOf(1, n, c.values);
        RealMatrix const column = matrixOf(n, 1, c.values);
        // One extra row on top holds -1000. With a single column, index 1 starts the walk at the
        // second storage element, so a walk that wrongly took in the first row would return -1000
        // as the minimum of the finite cases.
        RealMatrix shifted(n + 1, 1);
        shifted.data()[0] = -1000.0;
        for (std::uint32_t i = 0; i < n; ++i)
            shifted.data()[i + 1] = c.values[i];
        for (RealMatrix const* m : {&row, &column}) {
            EXPECT_BITS_EQ(c.max, m->max());
            EXPECT_BITS_EQ(c.min, m->min());
        }
        EXPECT_BITS_EQ(c.max, row.maxRow(0));
        EXPECT_BITS_EQ(c.min, row.minRow(0));
        EXPECT_BITS_EQ(c.max, column.maxColumn(0));
        EXPECT_BITS_EQ(c.min, column.minColumn(0));
        EXPECT_BITS_EQ(c.max, shifted.maxColumn(1));
        EXPECT_BITS_EQ(c.min, shifted.minColumn(1));
    }
}

// Beyond the limits nothing is read: sums and means answer +0.0, as an
// empty walk gives, and extremes NaN, as max() of an empty matrix does.
TEST(ReductionsLimits, CallsBeyondTheLimitsWalkOverNothing)
{
    // Row 3 is the first one past the end. For columns the first index that reads nothing is 6,
    // the element count, since columns 2 to 5 still walk over part of the matrix.
    std::vector<Case> const beyond = {
        {REDUCTION(sumRow(3)), +0.0},
        {REDUCTION(meanRow(3)), +0.0},
        {REDUCTION(maxRow(3)), qnan},
        {REDUCTION(minRow(3)), qnan},
        {REDUCTION(sumRow(maxIndex)), +0.0},
        {REDUCTION(meanRow(maxIndex)), +0.0},
        {REDUCTION(maxRow(maxIndex)), qnan},
        {REDUCTION(minRow(maxIndex)), qnan},
        {REDUCTION(sumColumn(6)), +0.0},
        {REDUCTION(meanColumn(6)), +0.0},
        {REDUCTION(maxColumn(6)), qnan},
        {REDUCTION(minColumn(6)), qnan},
        {REDUCTION(sumColumn(maxIndex)), +0.0},
        {REDUCTION(meanColumn(maxIndex)), +0.0},
        {REDUCTION(maxColumn(maxIndex)), qnan},
        {REDUCTION(minColumn(maxIndex)), qnan},
    };
    expectAll(matrixOf(3, 2, {1, 2, 3, 4, 5, 6}), beyond);
}

TEST(ReductionsLimits, DegenerateShapes)
{
    // Zero elements divided by zero columns or rows would be 0 / 0, so the means need their own
    // answer here, +0.0 and not NaN.
    std::vector<Case> const noColumns = {
        {REDUCTION(sumRow(0)), +0.0},
        {REDUCTION(meanRow(0)), +0.0},
        {REDUCTION(maxRow(0)), qnan},
        {REDUCTION(minRow(0)), qnan},
        {REDUCTION(sumColumn(0)), +0.0},
        {REDUCTION(meanColumn(0)), +0.0},
        {REDUCTION(maxColumn(0)), qnan},
        {REDUCTION(minColumn(0)), qnan},
        {REDUCTION(trace()), +0.0},
        {REDUCTION(var()), +0.0},
        {REDUCTION(std()), +0.0},
        {REDUCTION(max()), qnan},
        {REDUCTION(min()), qnan},
        {REDUCTION(mean()), +0.0},
    };
    // The three shapes are empty in different ways: no rows and no columns, rows only, and columns
    // only. One table serves them all, because the answers depend on there being no elements and
    // not on which dimension is zero.
    for (RealMatrix const& m : {RealMatrix(), RealMatrix(2, 0), RealMatrix(0, 3)}) {
        SCOPED_TRACE(std::to_string(m.rowCount()) + " x " + std::to_string(m.columnCount()));
        expectAll(m, noColumns);
    }
}

TEST(ReductionsTrace, SquareMatricesOnly)
{
    EXPECT_BITS_EQ(5.0, matrixOf(2, 2, {1, 2, 3, 4}).trace());
    EXPECT_BITS_EQ(15.0, matrixOf(3, 3, {1, 9, 9, 9, 5, 9, 9, 9, 9}).trace());
    // Not square, so the answer is +0.0 and not the sum along the leading diagonal, which would be
    // 1 + 5 = 6 here and 1 + 4 = 5 for the 3 x 2 matrix.
    EXPECT_BITS_EQ(+0.0, matrixOf(2, 3, {1, 2, 3, 4, 5, 6}).trace());
    EXPECT_BITS_EQ(+0.0, matrixOf(3, 2, {1, 2, 3, 4, 5, 6}).trace());
    EXPECT_BITS_EQ(-7.0, matrixOf(1, 1, {-7.0}).trace());
}

TEST(ReductionsTrace, OfASumIsTheSumOfTraces)
{
    RealMatrix const a = matrixOf(2, 2, {1, 2, 3, 4});
    RealMatrix const b = matrixOf(2, 2, {0.5, 7, 8, -2});
    // The comparison can be exact because these values add without rounding: 5 + -1.5 and 1.5 + 2
    // are both 3.5.
    EXPECT_BITS_EQ(a.trace() + b.trace(), (a + b).trace());
}

TEST(ReductionsSpread, PopulationVarianceInTwoPasses)
{
    struct SpreadCase {
        std::string name;
        RealMatrix m;
        double var;
    };
    // For 1..4 the mean is 2.5 and the squared deviations add up to 5; divided by the count 4 that
    // is 1.25, where a division by 3 would give 1.67. The last three rows pin the answer for
    // values that are not finite to +0.0, where the plain arithmetic would end in NaN.
    SpreadCase const cases[] = {
        {"1..4 as a row", matrixOf(1, 4, {1, 2, 3, 4}), 1.25},
        {"1..4 as 2 x 2", matrixOf(2, 2, {1, 2, 3, 4}), 1.25},
        {"1..4 as a column", matrixOf(4, 1, {4, 3, 2, 1}), 1.25},
        // One pass over x^2 would lose these to cancellation.
        {"1e8 + 1..4", matrixOf(1, 4, {1e8 + 1, 1e8 + 2, 1e8 + 3, 1e8 + 4}), 1.25},
        {"single element", matrixOf(1, 1, {3.5}), +0.0},
        {"2, 2, 2", matrixOf(1, 3, {2, 2, 2}), +0.0},
        {"empty", RealMatrix(0, 4), +0.0},
        {"with NaN", matrixOf(1, 3, {1, qnan, 3}), +0.0},
        {"with infinity", matrixOf(1, 3, {1, inf, 3}), +0.0},
        {"with -infinity", matrixOf(1, 2, {-inf, 3}), +0.0},
    };
    for (SpreadCase const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_BITS_EQ(c.var, c.m.var());
        // A square root is correctly rounded under IEEE 754, so the deviation can be required to
        // match the root of the variance bit for bit.
        EXPECT_BITS_EQ(std::sqrt(c.var), c.m.std());
    }
}

} // namespace
