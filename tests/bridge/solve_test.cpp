// qel::solve against the real OpenCV: LU, SVD, aliasing.

#include "BridgeTestSupport.h"

#include <cmath>

namespace {

using bridge_test::CvMatPtr;
using bridge_test::junkMatrix;
using matrixtest::hasBits;
using matrixtest::matrixOf;
using qel::RealMatrix;
using qel::solve;

// What cvSolve itself gives for the same data.
RealMatrix directSolve(RealMatrix const& a, RealMatrix const& b, int method)
{
    CvMatPtr cvA(a.dumpCvMat());
    CvMatPtr cvB(b.dumpCvMat());
    // X has one row per column of A and one column per column of B, so a 3x2 A with a 3x1 B needs
    // a 2x1 X.
    CvMatPtr cvX(cvCreateMat(static_cast<int>(a.columnCount()), static_cast<int>(b.columnCount()), CV_64FC1));
    // cvSolve returns 0 when LU meets a singular matrix. The check is non-fatal because a fatal
    // gtest assertion cannot be used in a function that returns a value.
    EXPECT_NE(cvSolve(cvA.get(), cvB.get(), cvX.get(), method), 0);
    RealMatrix x;
    x.swallowCvMat(cvX.get());
    return x;
}

TEST(Solve, DiagonalSystemByLu)
{
    RealMatrix x = junkMatrix();
    // The equations are 2x = 2 and 4y = 8. Their solutions 1 and 2 are exact in binary, which is
    // why bits can be compared.
    EXPECT_TRUE(solve(matrixOf(2, 2, {2, 0, 0, 4}), matrixOf(2, 1, {2, 8}), x, false));
    EXPECT_TRUE(hasBits(x, matrixOf(2, 1, {1, 2})));
}

struct System {
    char const* what;
    RealMatrix a;
    RealMatrix b;
    bool useSvd;
    RealMatrix x; // the exact solution, or the least-squares one
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of System;
// failures then show the case's description.
void PrintTo(System const& s, std::ostream* out) { *out << s.what; }

class Solvable : public ::testing::TestWithParam<System> {};

// Two independent checks: bit equality with a direct cvSolve call shows that the wrapper passes
// data and method through correctly, and the stored solution shows that the answer is right.
TEST_P(Solvable, GivesOpenCvsSolutionShapedColsOfAByColsOfB)
{
    System const& s = GetParam();
    RealMatrix x = junkMatrix();
    ASSERT_TRUE(solve(s.a, s.b, x, s.useSvd));
    EXPECT_TRUE(hasBits(x, directSolve(s.a, s.b, s.useSvd ? CV_SVD : CV_LU)));
    // Both dimensions are checked before the loop reads the expected solution with x's element
    // count.
    ASSERT_EQ(x.rowCount(), s.a.columnCount());
    ASSERT_EQ(x.columnCount(), s.b.columnCount());
    for (std::size_t i = 0; i < x.elementCount(); ++i)
        EXPECT_NEAR(x.data()[i], s.x.data()[i], 1e-12) << "element " << i;
}

// Matrices are listed row by row, so the first X has columns (1, -2, 3) and (1, 0, 2). Its first
// equation gives 4 * 1 - 2 * -2 + 1 * 3 = 11, the first element of B.
INSTANTIATE_TEST_SUITE_P(
    Systems, Solvable,
    ::testing::Values(
        System{"3x3, two right-hand sides, LU", matrixOf(3, 3, {4, -2, 1, -2, 4, -2, 1, -2, 4}),
               matrixOf(3, 2, {11, 6, -16, -6, 17, 9}), false, matrixOf(3, 2, {1, 1, -2, 0, 3, 2})},
        System{"the same by SVD", matrixOf(3, 3, {4, -2, 1, -2, 4, -2, 1, -2, 4}),
               matrixOf(3, 2, {11, 6, -16, -6, 17, 9}), true, matrixOf(3, 2, {1, 1, -2, 0, 3, 2})},
        System{"1x1 by LU", matrixOf(1, 1, {4}), matrixOf(1, 3, {2, -8, 1}), false, matrixOf(1, 3, {0.5, -2, 0.25})},
        // Least squares: the line through (0, 1), (1, 2), (2, 4) is 5/6 + 3/2 t.
        System{"overdetermined 3x2 by SVD", matrixOf(3, 2, {1, 0, 1, 1, 1, 2}), matrixOf(3, 1, {1, 2, 4}), true,
               matrixOf(2, 1, {5.0 / 6.0, 1.5})},
        // Rank one: SVD gives the solution of least norm.
        System{"singular 2x2 by SVD", matrixOf(2, 2, {1, 1, 1, 1}), matrixOf(2, 1, {1, 1}), true,
               matrixOf(2, 1, {0.5, 0.5})}),
    [](::testing::TestParamInfo<System> const& info) { return bridge_test::testName(info.param.what); });

// Needs no known solution: at the least-squares minimum the residual A x - b is perpendicular to
// every column of A, so each dot product is zero up to rounding.
TEST(Solve, LeastSquaresResidualIsOrthogonalToTheColumnsOfA)
{
    RealMatrix const a = matrixOf(4, 2, {1, 0.5, 2, -1, 0, 3, 1, 1});
    RealMatrix const b = matrixOf(4, 1, {1, -2, 5, 0.25});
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
    RealMatrix const a = matrixOf(3, 3, {4, -2, 1, -2, 4, -2, 1, -2, 4});
    RealMatrix const b = matrixOf(3, 2, {11, 6, -16, -6, 17, 9});
    for (bool useSvd : {false, true}) {
        SCOPED_TRACE(useSvd ? "SVD" : "LU");
        RealMatrix expected;
        ASSERT_TRUE(solve(a, b, expected, useSvd));

        // Here X also changes shape, from the 3x3 of A to 3x2; B already has the solution's shape.
        RealMatrix aliasA = a;
        EXPECT_TRUE(solve(aliasA, b, aliasA, useSvd));
        EXPECT_TRUE(hasBits(aliasA, expected));

        RealMatrix aliasB = b;
        EXPECT_TRUE(solve(a, aliasB, aliasB, useSvd));
        EXPECT_TRUE(hasBits(aliasB, expected));
    }
}

// A failure leaves X as it was even where X is A. The other failures and
// the refusals are in bridge_calls_test.cpp, with the OpenCV calls they make.
TEST(Solve, FailureLeavesAnAliasedXUnchanged)
{
    // The second row is twice the first, so the determinant is 1 * 4 - 2 * 2 = 0 and LU fails.
    // With SVD a singular matrix is solvable, so the last argument has to be false.
    RealMatrix singular = matrixOf(2, 2, {1, 2, 2, 4});
    EXPECT_FALSE(solve(singular, matrixOf(2, 1, {1, 2}), singular, false));
    EXPECT_TRUE(hasBits(singular, matrixOf(2, 2, {1, 2, 2, 4})));
}

} // namespace
