// Fills that keep the shape and fills that give a new one. That the identity
// is neutral in a product is tested with the product, in product_test.cpp.

#include "MatrixTesting.h"

#include <functional>
#include <stdexcept>
#include <string>

using matrixtest::hasBits;
using matrixtest::matrixOf;
using matrixtest::qnan;
using qel::RealMatrix;

namespace {

TEST(FillsKeepingShape, OverwriteEveryElement)
{
    // The old values would show a fill that computes instead of storing: a product with 0 would
    // leave the NaN as it is and turn -7.0 into -0.0.
    std::vector<double> const before = {5.0, -0.0, qnan, -7.0, 1.0, 2.0};
    RealMatrix m = matrixOf(2, 3, before);
    EXPECT_TRUE(hasBits(m.ones(), 2, 3, {1, 1, 1, 1, 1, 1}));
    m = matrixOf(2, 3, before);
    EXPECT_TRUE(hasBits(m.zeros(), 2, 3, {+0.0, +0.0, +0.0, +0.0, +0.0, +0.0}));
}

TEST(FillsKeepingShape, EyePutsOnesOnTheLeadingDiagonalOnly)
{
    RealMatrix wide = matrixOf(2, 3, {5, 5, 5, 5, 5, 5});
    // The ones belong at storage index i * cols + i, here 0 and 4. In the tall matrix below they
    // are at 0 and 3, and the third row has none because the diagonal ends at the smaller
    // dimension.
    EXPECT_TRUE(hasBits(wide.eye(), 2, 3, {1, 0, 0, 0, 1, 0}));
    RealMatrix tall = matrixOf(3, 2, {5, -0.0, 5, 5, qnan, 5});
    EXPECT_TRUE(hasBits(tall.eye(), 3, 2, {1, 0, 0, 1, 0, 0}));
}

TEST(FillsKeepingShape, EmptyShapesStayAsTheyAre)
{
    // There is a row but no element in it, so eye() must not store a one at (0, 0).
    RealMatrix m(1, 0);
    EXPECT_TRUE(hasBits(m.ones(), 1, 0, {}));
    EXPECT_TRUE(hasBits(m.eye(), 1, 0, {}));
    RealMatrix n(0, 4);
    EXPECT_TRUE(hasBits(n.zeros(), 0, 4, {}));
}

TEST(FillsReshaping, GiveTheNewShapeAndValues)
{
    struct Case {
        std::string name;
        std::function<RealMatrix&(RealMatrix&)> fill;
        std::uint32_t rows;
        std::uint32_t cols;
        std::vector<double> expected;
    };
    // The lambdas spell out their return type because a deduced one would drop the reference and
    // return a copy, and the address check below would then compare with the wrong object.
    Case const cases[] = {
        {"zeros(2, 3)", [](RealMatrix& m) -> RealMatrix& { return m.zeros(2, 3); }, 2, 3, {0, 0, 0, 0, 0, 0}},
        {"ones(3, 1)", [](RealMatrix& m) -> RealMatrix& { return m.ones(3, 1); }, 3, 1, {1, 1, 1}},
        {"ones(0, 4)", [](RealMatrix& m) -> RealMatrix& { return m.ones(0, 4); }, 0, 4, {}},
        {"eye(2, 3)", [](RealMatrix& m) -> RealMatrix& { return m.eye(2, 3); }, 2, 3, {1, 0, 0, 0, 1, 0}},
        {"eye(3, 2)", [](RealMatrix& m) -> RealMatrix& { return m.eye(3, 2); }, 3, 2, {1, 0, 0, 1, 0, 0}},
        {"zeros(2)", [](RealMatrix& m) -> RealMatrix& { return m.zeros(2); }, 2, 2, {0, 0, 0, 0}},
        {"ones(2)", [](RealMatrix& m) -> RealMatrix& { return m.ones(2); }, 2, 2, {1, 1, 1, 1}},
        {"eye(3)", [](RealMatrix& m) -> RealMatrix& { return m.eye(3); }, 3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"eye(0)", [](RealMatrix& m) -> RealMatrix& { return m.eye(0); }, 0, 0, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // From a larger matrix, the capacity stays and the storage is reused.
        RealMatrix large = matrixOf(5, 5, std::vector<double>(25, -0.0));
        // Taken before the fill, so that a new allocation shows as a different pointer.
        double const* storage = large.data();
        RealMatrix& result = c.fill(large);
        EXPECT_EQ(&large, &result);
        EXPECT_TRUE(hasBits(large, c.rows, c.cols, c.expected));
        // The capacity stays at 5 x 5 = 25 for the smaller shapes too, even for those with no
        // elements.
        EXPECT_EQ(25u, large.capacity());
        EXPECT_EQ(storage, large.data());
        // From an empty matrix, the storage grows to the count.
        RealMatrix small;
        c.fill(small);
        EXPECT_TRUE(hasBits(small, c.rows, c.cols, c.expected));
        // At least the count, not exactly: how much room is added beyond that is left open.
        EXPECT_GE(small.capacity(), c.expected.size());
    }
}

// 65536 x 65536 elements do not fit in 32 bits: refused, matrix untouched.
TEST(FillsReshaping, CountBeyond32BitsIsRefusedBeforeAnythingChanges)
{
    struct Case {
        std::string name;
        std::function<void(RealMatrix&)> fill;
    };
    // In 32 bits 65536 * 65536 wraps to 0 and would pass for an empty matrix; (2^32 - 1) * 2 wraps
    // to 4294967294. The count therefore has to be checked in a wider type or by division. The
    // forms with one argument give square shapes and reach the same limit.
    Case const cases[] = {
        {"zeros(r, c)", [](RealMatrix& m) { m.zeros(65536, 65536); }},
        {"ones(r, c)", [](RealMatrix& m) { m.ones(65536, 65536); }},
        {"eye(r, c)", [](RealMatrix& m) { m.eye(65536, 65536); }},
        {"zeros(n)", [](RealMatrix& m) { m.zeros(65536); }},
        {"ones(n)", [](RealMatrix& m) { m.ones(65536); }},
        {"eye(n)", [](RealMatrix& m) { m.eye(65536); }},
        {"ones(2^32 - 1, 2)", [](RealMatrix& m) { m.ones(4294967295u, 2); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // -0.0 and NaN are easily lost, so a fill that had begun before the refusal would show in
        // the bits.
        RealMatrix m = matrixOf(1, 3, {-0.0, qnan, 3.0});
        double const* storage = m.data();
        EXPECT_THROW(c.fill(m), std::length_error);
        EXPECT_TRUE(hasBits(m, 1, 3, {-0.0, qnan, 3.0}));
        // The same pointer as before shows that the storage was not exchanged on the way to the
        // exception.
        EXPECT_EQ(storage, m.data());
    }
}

} // namespace
