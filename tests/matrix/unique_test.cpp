// Distinct values as an ascending column.

#include "MatrixTesting.h"

#include <random>
#include <set>
#include <string>

using matrixtest::hasBits;
using matrixtest::inf;
using matrixtest::matrixOf;
using matrixtest::qnan;
using matrixtest::valuesOf;
using qel::RealMatrix;

namespace {

// The rule written out as an ordered set: each value in storage order is
// kept unless a held value is equivalent to it (neither is less).
std::vector<double> setOfValues(std::vector<double> const& values)
{
    // An insert of an equivalent value changes nothing, so the first one stays: after -0.0 a +0.0
    // is not taken. A NaN is neither less nor greater than a held value and counts as a repeat;
    // held first, it makes the later values repeats too.
    std::set<double> held;
    for (double x : values)
        held.insert(x);
    return std::vector<double>(held.begin(), held.end());
}

TEST(Unique, TableOfCases)
{
    // Sign and payload are set so that the NaN that is kept can be told from one made afresh.
    double const nanWithPayload = testing_bits::fromBits(0xfff8000000000abc);
    struct Case {
        std::string name;
        std::uint32_t rows, cols;
        std::vector<double> values;
        std::vector<double> expected;
    };
    Case const cases[] = {
        {"repeats", 1, 5, {3, 1, 2, 3, 1}, {1, 2, 3}},
        {"all equal", 2, 3, {7, 7, 7, 7, 7, 7}, {7}},
        {"0 x 0", 0, 0, {}, {}},
        {"0 x 4", 0, 4, {}, {}},
        {"3 x 0", 3, 0, {}, {}},
        {"-0 first", 1, 3, {-0.0, +0.0, 1}, {-0.0, 1}},
        {"+0 first", 1, 3, {+0.0, -0.0, 1}, {+0.0, 1}},
        {"-0 first after others", 3, 1, {1, -0.0, +0.0}, {-0.0, 1}},
        {"+0 first among negatives", 1, 4, {+0.0, -1, -0.0, -1}, {-1, +0.0}},
        {"NaN first holds alone", 1, 4, {nanWithPayload, 1, -inf, 2}, {nanWithPayload}},
        {"NaN later is dropped", 1, 3, {2, qnan, 1}, {1, 2}},
        {"NaN only later", 1, 4, {5, qnan, qnan, 5}, {5}},
        {"infinities", 2, 2, {inf, -inf, 0, inf}, {-inf, 0, inf}},
        {"storage order is row by row", 2, 2, {4, 3, 2, 1}, {1, 2, 3, 4}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        RealMatrix const source = matrixOf(c.rows, c.cols, c.values);
        // Starts with a shape and values of its own, so that anything left over from them would
        // show in the result.
        RealMatrix out = matrixOf(1, 2, {9, 9});
        source.unique(out);
        // Zero for an empty source, which still has to give one column: 0 x 1 and not 0 x 0.
        auto const k = static_cast<std::uint32_t>(c.expected.size());
        EXPECT_TRUE(hasBits(out, k, 1, c.expected));
        EXPECT_TRUE(hasBits(source, c.rows, c.cols, c.values));
    }
}

TEST(Unique, IntoItself)
{
    // The output has another shape and fewer elements than the input, so nothing may be
    // overwritten before it has been read. -0.0 comes before +0.0 in storage and is the zero that
    // stays.
    RealMatrix m = matrixOf(2, 3, {3, -0.0, 3, 1, +0.0, 1});
    m.unique(m);
    EXPECT_TRUE(hasBits(m, 3, 1, {-0.0, 1, 3}));
    // The column is now ascending and free of repeats, so a second call must leave it as it is.
    m.unique(m);
    EXPECT_TRUE(hasBits(m, 3, 1, {-0.0, 1, 3}));
}

TEST(Unique, OutputEndsWithExactlyTheDistinctCount)
{
    RealMatrix const source = matrixOf(1, 4, {2, 1, 2, 1});
    RealMatrix larger = matrixOf(3, 3, {9, 9, 9, 9, 9, 9, 9, 9, 9});
    double const* storage = larger.data();
    source.unique(larger);
    EXPECT_TRUE(hasBits(larger, 2, 1, {1, 2}));
    EXPECT_EQ(storage, larger.data()); // shrinking reuses the storage
    // Owns no elements yet, so here the output has to grow to the two values.
    RealMatrix smaller;
    source.unique(smaller);
    EXPECT_TRUE(hasBits(smaller, 2, 1, {1, 2}));
}

// Random values with many repeats, zeros of both signs and NaNs at later
// positions, against the ordered-set rule.
TEST(Unique, AgreesWithTheOrderedSetRule)
{
    std::mt19937 generator(2024);
    std::uniform_int_distribution<int> pick(0, 60);
    for (int round = 0; round < 50; ++round) {
        // Lengths from 1 to 1814. Only 61 picks exist, so the longer rounds are bound to repeat
        // values.
        std::size_t const n = 1 + round * 37;
        std::vector<double> values(n);
        for (double& x : values) {
            int const v = pick(generator);
            // The other picks give multiples of 0.375 from -10.125 to 11.25, which are exact. Pick
            // 30 gives +0.0 and pick 0 gives -0.0, so zeros of both signs compete to be first.
            x = v == 0 ? -0.0 : v == 1 ? qnan : v == 2 ? -inf : (v - 30) * 0.375;
        }
        // A NaN in first place would be the only value kept, and the round would then test nothing
        // else.
        if (std::isnan(values[0]))
            values[0] = 1.0;
        SCOPED_TRACE("round " + std::to_string(round));
        RealMatrix const source = matrixOf(1, static_cast<std::uint32_t>(n), values);
        RealMatrix out;
        source.unique(out);
        std::vector<double> const expected = setOfValues(values);
        EXPECT_TRUE(hasBits(out, static_cast<std::uint32_t>(expected.size()), 1, expected));
    }
}

} // namespace
