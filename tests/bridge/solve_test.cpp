// qel::solve against the real OpenCV: LU, SVD, aliasing, every failure.

#include "BridgeTestSupport.h"

#include <cmath>

namespace {

using bridge_test::CvMatPtr;
using bridge_test::junkMatrix;
using bridge_test::makeMatrix;
using bridge_test::sameBits;
using qel::RealMatrix;
using qel::solve;

// What cvSolve itself gives for the same data.
RealMatrix directSolve(RealMatrix const& a, RealMatrix const& b, int method)
{
    CvMatPtr cvA(a.dumpCvMat());
    CvMatPtr cvB(b.dumpCvMat());
    CvMatPtr cvX(cvCreateMat(static_cast<int>(a.columnCount()), static_cast<int>(b.columnCount()), CV_64FC1));
    EXPECT_NE(cvSolve(cvA.get(), cvB.get(), cvX.get(), method), 0);
    RealMatrix x;
    x.swallowCvMat(cvX.get());
    return x;
}

TEST(Solve, DiagonalSystemByLu)
{
    RealMatrix x = junkMatrix();
    EXPECT_TRUE(solve(makeMatrix(2, 2, {2, 0, 0, 4}), makeMatrix(2, 1, {2, 8}), x, false));
    EXPECT_TRUE(sameBits(makeMatrix(2, 1, {1, 2}), x));
}

struct System {
    char const* what;
    RealMatrix a;
    RealMatrix b;
    bool useSvd;
    RealMatrix x; // the exact solution, or the least-squares one
};

void PrintTo(System const& s, std::ostream* out) { *out << s.what; }

class Solvable : public ::testing::TestWithParam<System> {};

TEST_P(Solvable, GivesOpenCvsSolutionShapedColsOfAByColsOfB)
{
    System const& s = GetParam();
    RealMatrix x = junkMatrix();
    ASSERT_TRUE(solve(s.a, s.b, x, s.useSvd));
    EXPECT_TRUE(sameBits(directSolve(s.a, s.b, s.useSvd ? CV_SVD : CV_LU), x));
    ASSERT_EQ(x.rowCount(), s.a.columnCount());
    ASSERT_EQ(x.columnCount(), s.b.columnCount());
    for (std::size_t i = 0; i < x.elementCount(); ++i)
        EXPECT_NEAR(x.data()[i], s.x.data()[i], 1e-12) << "element " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Systems, Solvable,
    ::testing::Values(
        System{"3x3, two right-hand sides, LU", makeMatrix(3, 3, {4, -2, 1, -2, 4, -2, 1, -2, 4}),
               makeMatrix(3, 2, {11, 6, -16, -6, 17, 9}), false, makeMatrix(3, 2, {1, 1, -2, 0, 3, 2})},
        System{"the same by SVD", makeMatrix(3, 3, {4, -2, 1, -2, 4, -2, 1, -2, 4}),
               makeMatrix(3, 2, {11, 6, -16, -6, 17, 9}), true, makeMatrix(3, 2, {1, 1, -2, 0, 3, 2})},
        System{"1x1 by LU", makeMatrix(1, 1, {4}), makeMatrix(1, 3, {2, -8, 1}), false, makeMatrix(1, 3, {0.5, -2, 0.25})},
        // Least squares: the line through (0, 1), (1, 2), (2, 4) is 5/6 + 3/2 t.
        System{"overdetermined 3x2 by SVD", makeMatrix(3, 2, {1, 0, 1, 1, 1, 2}), makeMatrix(3, 1, {1, 2, 4}), true,
               makeMatrix(2, 1, {5.0 / 6.0, 1.5})},
        // Rank one: SVD gives the solution of least norm.
        System{"singular 2x2 by SVD", makeMatrix(2, 2, {1, 1, 1, 1}), makeMatrix(2, 1, {1, 1}), true,
               makeMatrix(2, 1, {0.5, 0.5})}),
    [](::testing::TestParamInfo<System> const& info) { return bridge_test::testName(info.param.what); });

TEST(Solve, LeastSquaresResidualIsOrthogonalToTheColumnsOfA)
{
    RealMatrix const a = makeMatrix(4, 2, {1, 0.5, 2, -1, 0, 3, 1, 1});
    RealMatrix const b = makeMatrix(4, 1, {1, -2, 5, 0.25});
    RealMatrix x;
    ASSERT_TRUE(solve(a, b, x, true));
    for (std::uint32_t c = 0; c < 2; ++c) {
        double projection = 0.0;
        for (std::uint32_t r = 0; r < 4; ++r)
            projection += a(r, c) * (a(r, 0) * x(0, 0) + a(r, 1) * x(1, 0) - b(r, 0));
        EXPECT_NEAR(projection, 0.0, 1e-12) << "column " << c;
    }
}

// A and B are copied before X is written.
TEST(Solve, SolutionMayOverwriteAOrB)
{
    RealMatrix const a = makeMatrix(3, 3, {4, -2, 1, -2, 4, -2, 1, -2, 4});
    RealMatrix const b = makeMatrix(3, 2, {11, 6, -16, -6, 17, 9});
    for (bool useSvd : {false, true}) {
        SCOPED_TRACE(useSvd ? "SVD" : "LU");
        RealMatrix expected;
        ASSERT_TRUE(solve(a, b, expected, useSvd));

        RealMatrix aliasA = a;
        EXPECT_TRUE(solve(aliasA, b, aliasA, useSvd));
        EXPECT_TRUE(sameBits(expected, aliasA));

        RealMatrix aliasB = b;
        EXPECT_TRUE(solve(a, aliasB, aliasB, useSvd));
        EXPECT_TRUE(sameBits(expected, aliasB));
    }
}

// Every failure leaves X exactly as it was, shape and bits.
struct Failure {
    char const* what;
    RealMatrix a;
    RealMatrix b;
    bool useSvd;
};

void PrintTo(Failure const& f, std::ostream* out) { *out << f.what; }

class Unsolvable : public ::testing::TestWithParam<Failure> {};

TEST_P(Unsolvable, ReturnsFalseAndLeavesXUnchanged)
{
    Failure const& f = GetParam();
    RealMatrix const aBefore = f.a;
    RealMatrix const bBefore = f.b;
    RealMatrix x = junkMatrix();
    std::size_t const capacity = x.capacity();
    EXPECT_FALSE(solve(f.a, f.b, x, f.useSvd));
    EXPECT_TRUE(sameBits(junkMatrix(), x));
    EXPECT_EQ(x.capacity(), capacity);
    EXPECT_TRUE(sameBits(aBefore, f.a));
    EXPECT_TRUE(sameBits(bBefore, f.b));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, Unsolvable,
    ::testing::Values(
        Failure{"singular A by LU", makeMatrix(2, 2, {1, 2, 2, 4}), makeMatrix(2, 1, {1, 2}), false},
        Failure{"zero 1x1 A by LU", makeMatrix(1, 1, {0}), makeMatrix(1, 1, {1}), false},
        Failure{"row counts differ, LU", RealMatrix(3, 3), RealMatrix(2, 3), false},
        Failure{"row counts differ, SVD", RealMatrix(3, 3), RealMatrix(2, 3), true},
        Failure{"0 x 0 A and B, LU", RealMatrix(0, 0), RealMatrix(0, 0), false},
        Failure{"0 x 0 A and B, SVD", RealMatrix(0, 0), RealMatrix(0, 0), true},
        Failure{"A without rows", RealMatrix(0, 2), RealMatrix(0, 1), true},
        Failure{"A without columns", RealMatrix(2, 0), RealMatrix(2, 1), true},
        Failure{"B without columns, LU", makeMatrix(2, 2, {2, 0, 0, 4}), RealMatrix(2, 0), false},
        Failure{"B without columns, SVD", makeMatrix(2, 2, {2, 0, 0, 4}), RealMatrix(2, 0), true},
        Failure{"non-square A by LU", makeMatrix(3, 2, {1, 0, 0, 1, 1, 1}), makeMatrix(3, 1, {1, 1, 2}), false},
        Failure{"wide A by LU", makeMatrix(1, 2, {1, 1}), makeMatrix(1, 1, {1}), false},
        Failure{"underdetermined A by SVD", makeMatrix(2, 3, {1, 0, 0, 0, 1, 0}), makeMatrix(2, 1, {1, 1}), true}),
    [](::testing::TestParamInfo<Failure> const& info) { return bridge_test::testName(info.param.what); });

TEST(Solve, FailureLeavesAnAliasedXUnchanged)
{
    RealMatrix singular = makeMatrix(2, 2, {1, 2, 2, 4});
    EXPECT_FALSE(solve(singular, makeMatrix(2, 1, {1, 2}), singular, false));
    EXPECT_TRUE(sameBits(makeMatrix(2, 2, {1, 2, 2, 4}), singular));
}

} // namespace
