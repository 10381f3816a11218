// Construction, copying, loading and the whole-matrix operations the solver
// rests on: sum, fxn, scaling and the element-wise product. max and min are
// tested with the other extremes in reductions_test.cpp, division with the
// other scalar operations in elementwise_test.cpp.

#include "MatrixTesting.h"

#include <stdexcept>
#include <utility>

using matrixtest::hasBits;
using matrixtest::matrixOf;
using matrixtest::qnan;
using matrixtest::valuesOf;
using qel::RealMatrix;

namespace {

TEST(CoreConstruction, DefaultIsZeroByZeroWithoutStorage)
{
    RealMatrix const m;
    EXPECT_TRUE(hasBits(m, 0, 0, {}));
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(0u, m.capacity());
    EXPECT_BITS_EQ(+0.0, m.sum());
}

TEST(CoreConstruction, SizedHoldsPositiveZerosRowByRow)
{
    RealMatrix m(2, 3);
    EXPECT_TRUE(hasBits(m, 2, 3, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}));
    // Storage is row by row: in a 2 x 3 matrix index 3 is row 1, column 0, as 1 * 3 + 0 = 3.
    m.data()[3] = 7.0;
    EXPECT_EQ(7.0, m(1, 0));
}

TEST(CoreConstruction, EmptyShapesAreKeptApart)
{
    EXPECT_TRUE(hasBits(RealMatrix(1, 0), 1, 0, {}));
    EXPECT_TRUE(hasBits(RealMatrix(0, 5), 0, 5, {}));
    // The element count is the product, here 0, so even the largest column count is accepted and
    // needs no storage.
    EXPECT_TRUE(hasBits(RealMatrix(0, 4294967295u), 0, 4294967295u, {}));
}

// Storage is not zero-filled by the allocator, so every operation that
// promises zeros must write them, also into reused memory.
TEST(CoreConstruction, SizedHoldsZerosInReusedStorage)
{
    for (std::uint32_t n : {1000u, 300000u}) {
        SCOPED_TRACE(::testing::Message() << "1 x " << n);
        {
            // This matrix is destroyed at the end of its block, before the next one of the same
            // size is built, so the allocator can hand the same memory, full of 7.0, to it.
            RealMatrix dirty(1, n);
            dirty += 7.0;
        }
        RealMatrix const clean(1, n);
        EXPECT_EQ(n, clean.elementCount());
        std::size_t nonZero = 0;
        for (std::size_t i = 0; i < clean.elementCount(); ++i)
            nonZero += testing_bits::bitsOf(clean.data()[i]) != 0;
        EXPECT_EQ(0u, nonZero);
    }
}

// Blocks of 32 MiB and more come from their own mapping.
TEST(CoreConstruction, LargeMatricesBehaveAsSmallOnes)
{
    // 5000000 doubles take 40000000 bytes, more than the 33554432 of 32 MiB.
    std::uint32_t const n = 5000000;
    RealMatrix m(1, n);
    EXPECT_BITS_EQ(+0.0, m.sum());
    m += 0.5;
    // The last element differs from the rest so that the far end of the block is checked too. It
    // goes from -3.0 to -6.0 when doubled, and the product is -6.0 * -3.0 = 18.0; elsewhere it is
    // 1.0 * 0.5 = 0.5.
    m(0, n - 1) = -3.0;
    RealMatrix const scaled = 2.0 * m;
    RealMatrix copy(scaled);
    EXPECT_BITS_EQ(-6.0, copy(0, n - 1));
    EXPECT_BITS_EQ(1.0, copy(0, 0));
    RealMatrix const product = std::move(copy).dot(m);
    EXPECT_BITS_EQ(18.0, product(0, n - 1));
    EXPECT_BITS_EQ(0.5, product(0, n / 2));
    m.swallowFlatArray(product.data(), 3);
    EXPECT_TRUE(hasBits(m, 1, 3, {0.5, 0.5, 0.5}));
}

// 65536 * 65536 is 4294967296, one more than 32 bits can hold. A wrapped product would be 0 and
// would pass for an empty matrix, so the constructor must throw instead.
TEST(CoreConstruction, CountBeyond32BitsIsRefused)
{
    EXPECT_THROW(RealMatrix(65536, 65536), std::length_error);
    EXPECT_THROW(RealMatrix(4294967295u, 2), std::length_error);
}

TEST(CoreCopy, CopyIsIndependentAndExactlySized)
{
    RealMatrix source = matrixOf(2, 2, {1, 2, 3, 4});
    double const five = 5.0;
    source.swallowFlatArray(&five, 1); // keeps a capacity of 4 for one element
    RealMatrix copy(source);
    // A copy is sized by the elements in use, not by the capacity of its source.
    EXPECT_EQ(1u, copy.capacity());
    copy.data()[0] = 6.0;
    EXPECT_TRUE(hasBits(source, 1, 1, {5.0}));
    EXPECT_TRUE(hasBits(copy, 1, 1, {6.0}));
}

// Two elements fit into a capacity of nine, so the data pointer must not change and the capacity
// must not shrink. Pointers taken from data() before such an assignment therefore stay valid.
TEST(CoreCopy, AssignmentReusesStorageThatIsLargeEnough)
{
    RealMatrix target = matrixOf(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    double const* storage = target.data();
    RealMatrix const source = matrixOf(2, 1, {-0.0, qnan});
    target = source;
    EXPECT_TRUE(hasBits(target, source));
    EXPECT_EQ(storage, target.data());
    EXPECT_EQ(9u, target.capacity());
}

TEST(CoreCopy, AssignmentReplacesStorageThatIsTooSmall)
{
    RealMatrix target(1, 2);
    RealMatrix const source = matrixOf(2, 3, {1, 2, 3, 4, 5, 6});
    target = source;
    EXPECT_TRUE(hasBits(target, source));
    // The new storage is exactly as large as the source, with no room to grow.
    EXPECT_EQ(6u, target.capacity());
}

// Source and target are one object here. An assignment that released or cleared its storage before
// copying would lose the elements.
TEST(CoreCopy, SelfAssignmentChangesNothing)
{
    RealMatrix m = matrixOf(1, 3, {-0.0, qnan, 3.0});
    double const* storage = m.data();
    RealMatrix& alias = m;
    m = alias;
    EXPECT_TRUE(hasBits(m, 1, 3, {-0.0, qnan, 3.0}));
    EXPECT_EQ(storage, m.data());
}

// Reading a moved-from matrix is allowed here because the class fixes its state: 0 x 0 with no
// elements, after move construction and move assignment alike.
TEST(CoreCopy, MovedFromBecomesZeroByZero)
{
    RealMatrix source = matrixOf(1, 2, {1, 2});
    RealMatrix target(std::move(source));
    EXPECT_TRUE(hasBits(target, 1, 2, {1, 2}));
    EXPECT_TRUE(hasBits(source, 0, 0, {}));
    RealMatrix other(3, 3);
    other = std::move(target);
    EXPECT_TRUE(hasBits(other, 1, 2, {1, 2}));
    EXPECT_TRUE(hasBits(target, 0, 0, {}));
}

TEST(CoreSwallowFlatArray, TakesShapeAndValuesKeepingCapacity)
{
    RealMatrix m(3, 3);
    double const* storage = m.data();
    double const values[] = {1.5, -0.0, qnan, 4.0};
    m.swallowFlatArray(values, 4);
    EXPECT_TRUE(hasBits(m, 1, 4, {1.5, -0.0, qnan, 4.0}));
    EXPECT_EQ(storage, m.data());
    EXPECT_EQ(9u, m.capacity());
}

// A null pointer is accepted when the count is 0. The result is 1 x 0, not 0 x 0, since the method
// always makes a single row.
TEST(CoreSwallowFlatArray, CountZeroReadsNothing)
{
    RealMatrix m(3, 3);
    m.swallowFlatArray(nullptr, 0);
    EXPECT_TRUE(hasBits(m, 1, 0, {}));
}

// The running total starts at +0.0 and adds in storage order.
TEST(CoreSum, StartsAtPositiveZeroInStorageOrder)
{
    struct Case {
        char const* name;
        RealMatrix m;
        double expected;
    };
    // Starting from the first element instead of +0.0 would leave -0.0 for the rows of negative
    // zeros. The last two rows hold the same numbers in another order and give 0 and 1, so a sum
    // that regroups its terms would fail.
    Case const cases[] = {
        {"no elements", RealMatrix(1, 0), +0.0},
        {"-0", matrixOf(1, 1, {-0.0}), +0.0},
        {"-0, -0", matrixOf(1, 2, {-0.0, -0.0}), +0.0},
        {"2 x 2 of -0", matrixOf(2, 2, {-0.0, -0.0, -0.0, -0.0}), +0.0},
        {"1, 1e16, -1e16", matrixOf(1, 3, {1.0, 1e16, -1e16}), +0.0}, // 1e16 + 1 rounds back to 1e16
        {"1e16, -1e16, 1", matrixOf(1, 3, {1e16, -1e16, 1.0}), 1.0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_BITS_EQ(c.expected, c.m.sum());
    }
}

// Shared by recordAndDouble and its test, because a plain function has nowhere else to keep a
// record. It must be cleared before each use.
std::vector<double> fxnCalls;

double recordAndDouble(double x)
{
    fxnCalls.push_back(x);
    return 2.0 * x;
}

TEST(CoreFxn, CalledOncePerElementInStorageOrder)
{
    fxnCalls.clear();
    RealMatrix m = matrixOf(2, 2, {1, 2, 3, 4});
    m.fxn(recordAndDouble);
    EXPECT_EQ((std::vector<double>{1, 2, 3, 4}), fxnCalls);
    EXPECT_TRUE(hasBits(m, 2, 2, {2, 4, 6, 8}));

    fxnCalls.clear();
    RealMatrix empty(0, 3);
    empty.fxn(recordAndDouble);
    EXPECT_TRUE(fxnCalls.empty());
}

TEST(CoreScaling, MultiplyInPlaceKeepsShape)
{
    RealMatrix m = matrixOf(3, 1, {1.5, -2.0, 0.0});
    m *= -2.0;
    // 0.0 * -2.0 is -0.0, and the sign must be kept: scaling adds no +0.0 afterwards, unlike dot.
    EXPECT_TRUE(hasBits(m, 3, 1, {-3.0, 4.0, -0.0}));
    RealMatrix empty(0, 2);
    empty *= 3.0;
    EXPECT_TRUE(hasBits(empty, 0, 2, {}));
}

TEST(CoreScaling, FreeScalarProductIsANewMatrixEitherWay)
{
    RealMatrix const m = matrixOf(2, 1, {1.25, -0.0});
    EXPECT_TRUE(hasBits(2.0 * m, 2, 1, {2.5, -0.0}));
    EXPECT_TRUE(hasBits(m * 2.0, 2, 1, {2.5, -0.0}));
    EXPECT_TRUE(hasBits(m, 2, 1, {1.25, -0.0}));
}

// -2.0 * 0.0 is -0.0, and adding +0.0 turns it into +0.0. Other products are unchanged by the
// addition.
TEST(CoreDot, ProductPlusPositiveZero)
{
    RealMatrix a = matrixOf(1, 2, {-2.0, 3.0});
    RealMatrix const b = matrixOf(1, 2, {0.0, 4.0});
    EXPECT_TRUE(hasBits(a.dot(b), 1, 2, {+0.0, 12.0}));
    EXPECT_TRUE(hasBits(a, 1, 2, {-2.0, 3.0}));
    EXPECT_TRUE(hasBits(b, 1, 2, {0.0, 4.0}));
    EXPECT_TRUE(hasBits(a.dot(a), 1, 2, {4.0, 9.0}));
}

// An expiring left operand lends its storage to the result: same bits.
TEST(CoreDot, ExpiringOperandGivesTheSameBits)
{
    RealMatrix const b = matrixOf(1, 3, {0.0, 4.0, -0.5});
    RealMatrix a = matrixOf(1, 3, {-2.0, 3.0, qnan});
    // The reference result is taken first, while a still owns its elements; the next line gives
    // them up.
    RealMatrix const kept = a.dot(b);
    EXPECT_TRUE(hasBits(std::move(a).dot(b), 1, 3, valuesOf(kept)));

    RealMatrix self = matrixOf(1, 2, {-0.0, 3.0});
    // Both factors and the result may share one storage here, so each element must be read for
    // both factors before it is overwritten.
    EXPECT_TRUE(hasBits(std::move(self).dot(self), 1, 2, {+0.0, 9.0}));

    RealMatrix mismatched = matrixOf(2, 1, {1.0, 2.0});
    // A shape mismatch gives 0 x 0 for an expiring operand too, not its old elements.
    EXPECT_TRUE(hasBits(std::move(mismatched).dot(b), 0, 0, {}));
}

TEST(CoreDot, ShapesMustMatchExactly)
{
    struct Case {
        RealMatrix a;
        RealMatrix b;
        std::uint32_t rows;
        std::uint32_t cols;
    };
    // An equal element count is not enough: 2 x 3 and 3 x 2 both hold six elements and still give
    // 0 x 0. Nor is being empty, as 1 x 0 with 0 x 0 shows. Matching empty shapes keep theirs, 0 x
    // 5.
    Case cases[] = {
        {RealMatrix(2, 3), RealMatrix(3, 2), 0, 0},
        {RealMatrix(1, 0), RealMatrix(0, 0), 0, 0},
        {RealMatrix(0, 5), RealMatrix(0, 5), 0, 5},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a.rowCount() << " x " << c.a.columnCount() << " with "
                                          << c.b.rowCount() << " x " << c.b.columnCount());
        EXPECT_TRUE(hasBits(c.a.dot(c.b), c.rows, c.cols, {}));
    }
}

} // namespace
