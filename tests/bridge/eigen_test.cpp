// eig against the real OpenCV: results and aliasing. The refusals are
// tested with the calls they do not make, in bridge_calls_test.cpp.

#include "BridgeTestSupport.h"

#include <cmath>

namespace {

using bridge_test::CvMatPtr;
using bridge_test::junkMatrix;
using bridge_test::randomSymmetric;
using matrixtest::hasBits;
using matrixtest::matrixOf;
using qel::RealMatrix;

// Square root of the sum of squared elements, so {3, 4} gives 5. It sets the scale for the
// residual bound below, which would otherwise depend on how large the matrix entries are.
double frobeniusNorm(RealMatrix const& m)
{
    double total = 0.0;
    for (std::size_t i = 0; i < m.elementCount(); ++i)
        total += m.data()[i] * m.data()[i];
    return std::sqrt(total);
}

TEST(Eigen, DiagonalMatrixGivesDescendingValuesAndUnitVectors)
{
    // The diagonal is deliberately unsorted. Sorted descending it reads 3, 2, 1, found in columns
    // 1, 2 and 0, which is the order unitAt lists for the rows of the vector matrix.
    RealMatrix const m = matrixOf(3, 3, {1, 0, 0, 0, 3, 0, 0, 0, 2});
    RealMatrix vectors = junkMatrix();
    RealMatrix values = junkMatrix();
    m.eig(vectors, values);
    EXPECT_TRUE(hasBits(values, matrixOf(3, 1, {3, 2, 1})));
    ASSERT_EQ(vectors.rowCount(), 3u);
    ASSERT_EQ(vectors.columnCount(), 3u);
    // Rows are e2, e3, e1, each up to sign.
    std::uint32_t const unitAt[3] = {1, 2, 0};
    // Magnitudes are compared because v and -v are equally valid unit eigenvectors.
    for (std::uint32_t r = 0; r < 3; ++r)
        for (std::uint32_t c = 0; c < 3; ++c)
            EXPECT_EQ(std::fabs(vectors(r, c)), c == unitAt[r] ? 1.0 : 0.0) << "(" << r << ", " << c << ")";
}

// Runs both overloads, values only and vectors with values. The single eigenvalue must match the
// element bit for bit, also when it is negative or tiny, while the vector is 1 or -1.
TEST(Eigen, OneByOneGivesItsOwnElement)
{
    for (double a : {5.0, -2.5, 1e-300}) {
        SCOPED_TRACE(a);
        RealMatrix const m = matrixOf(1, 1, {a});
        RealMatrix values = junkMatrix();
        m.eig(values);
        EXPECT_TRUE(hasBits(values, m));
        RealMatrix vectors = junkMatrix();
        m.eig(vectors, values);
        EXPECT_TRUE(hasBits(values, m));
        ASSERT_EQ(vectors.elementCount(), 1u);
        EXPECT_EQ(std::fabs(vectors(0, 0)), 1.0);
    }
}

class RandomSymmetric : public ::testing::TestWithParam<std::uint32_t> {};

// Random matrices have no known answer to compare with, so the defining properties are checked:
// order, M v = lambda v, and unit length.
TEST_P(RandomSymmetric, RowsAreEigenvectorsOfDescendingEigenvalues)
{
    std::uint32_t const n = GetParam();
    RealMatrix const m = randomSymmetric(n, 1000 + n);
    RealMatrix const before = m;
    RealMatrix vectors = junkMatrix();
    RealMatrix values = junkMatrix();
    m.eig(vectors, values);

    EXPECT_TRUE(hasBits(m, before));
    // The shapes are fatal checks because the loops below index both results by n.
    ASSERT_EQ(values.rowCount(), n);
    ASSERT_EQ(values.columnCount(), 1u);
    ASSERT_EQ(vectors.rowCount(), n);
    ASSERT_EQ(vectors.columnCount(), n);
    // Equal neighbours are allowed, and for n = 1 the loop has nothing to compare.
    for (std::uint32_t i = 1; i < n; ++i)
        EXPECT_GE(values(i - 1, 0), values(i, 0)) << "eigenvalues " << i - 1 << " and " << i;

    // ||M v - lambda v|| within 1e-12 of ||M|| for each unit row v.
    double const scale = frobeniusNorm(m);
    // For eigenpair i, mv is component r of M times row i of the vectors, and residual keeps the
    // largest deviation over all components. The length check is needed as well: a zero vector
    // would satisfy M v = lambda v for any lambda.
    for (std::uint32_t i = 0; i < n; ++i) {
        double lengthSquared = 0.0;
        double residual = 0.0;
        for (std::uint32_t r = 0; r < n; ++r) {
            double mv = 0.0;
            for (std::uint32_t c = 0; c < n; ++c)
                mv += m(r, c) * vectors(i, c);
            residual = std::fmax(residual, std::fabs(mv - values(i, 0) * vectors(i, r)));
            lengthSquared += vectors(i, r) * vectors(i, r);
        }
        EXPECT_LE(residual, 1e-12 * scale) << "eigenpair " << i;
        EXPECT_NEAR(lengthSquared, 1.0, 1e-12) << "eigenvector " << i;
    }

    // The values-only overload must agree in every bit with the one that also computes vectors,
    // not merely within a tolerance.
    RealMatrix valuesOnly = junkMatrix();
    m.eig(valuesOnly);
    EXPECT_TRUE(hasBits(valuesOnly, values));
}

INSTANTIATE_TEST_SUITE_P(Sizes, RandomSymmetric, ::testing::Values(1u, 2u, 10u, 100u));

// The conversions are exact: the results are OpenCV's own, bit for bit.
TEST(Eigen, ResultsAreExactlyThoseOfCvEigenVV)
{
    RealMatrix const m = randomSymmetric(10, 7);
    CvMatPtr input(m.dumpCvMat());
    // cvEigenVV fills matrices the caller has allocated: one eigenvector per row in a 10x10, and
    // the eigenvalues in a 10x1 column.
    CvMatPtr cvVectors(cvCreateMat(10, 10, CV_64FC1));
    CvMatPtr cvValues(cvCreateMat(10, 1, CV_64FC1));
    cvEigenVV(input.get(), cvVectors.get(), cvValues.get());
    RealMatrix expectedVectors;
    RealMatrix expectedValues;
    expectedVectors.swallowCvMat(cvVectors.get());
    expectedValues.swallowCvMat(cvValues.get());

    RealMatrix vectors;
    RealMatrix values;
    m.eig(vectors, values);
    EXPECT_TRUE(hasBits(vectors, expectedVectors));
    EXPECT_TRUE(hasBits(values, expectedValues));
}

// The input copy is taken before any output is written.
TEST(Eigen, OutputsMayAliasTheMatrixAndEachOther)
{
    // The call with separate outputs supplies the reference results for every aliased case.
    RealMatrix const m = randomSymmetric(4, 42);
    RealMatrix vectors;
    RealMatrix values;
    m.eig(vectors, values);

    // Names what a matrix should hold after a case; the lambda below turns the name into the
    // matrix to compare with.
    enum Holds { Values, Vectors, Input, Junk };
    auto expected = [&](Holds h) { return h == Values ? values : h == Vectors ? vectors : h == Input ? m : junkMatrix(); };
    struct Case {
        char const* what;
        void (*run)(RealMatrix& self, RealMatrix& other); // self starts as m, other as junk
        Holds self;
        Holds other;
    };
    // Where one matrix serves as both outputs the expected content is the values, so eig has to
    // write the vectors first and the values last. Input and Junk mark a matrix the call must
    // leave alone.
    Case const cases[] = {
        {"values-only output is the matrix", [](RealMatrix& s, RealMatrix&) { s.eig(s); }, Values, Junk},
        {"vector output is the matrix", [](RealMatrix& s, RealMatrix& o) { s.eig(s, o); }, Vectors, Values},
        {"value output is the matrix", [](RealMatrix& s, RealMatrix& o) { s.eig(o, s); }, Values, Vectors},
        {"both outputs are the matrix", [](RealMatrix& s, RealMatrix&) { s.eig(s, s); }, Values, Junk},
        {"both outputs are one other matrix", [](RealMatrix& s, RealMatrix& o) { s.eig(o, o); }, Input, Values},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets fresh copies, since the previous one overwrote its matrices.
        RealMatrix self = m;
        RealMatrix other = junkMatrix();
        c.run(self, other);
        EXPECT_TRUE(hasBits(self, expected(c.self)));
        EXPECT_TRUE(hasBits(other, expected(c.other)));
    }
}

} // namespace
