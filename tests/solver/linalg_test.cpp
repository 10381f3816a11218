// The small dense solves under Newton's step and the simplex: each mode of
// the one triangular solve against the product it inverts, and the LU's
// solves with the pivoting that a zero leading entry forces.

#include "DenseCholesky.h"
#include "DenseLu.h"
#include "GramRegression.h"
#include "Triangular.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <random>
#include <vector>

namespace {

using qel::Diagonal;
using qel::Transpose;
using qel::Triangle;

constexpr std::size_t k = 4;
// Every entry set, so that a solve reading the other triangle shows.
std::vector<double> const dense = {
    2.0, 7.0, -3.0, 5.0,
    0.5, 3.0, 11.0, -1.0,
    -1.5, 0.25, 4.0, 9.0,
    1.0, -2.0, 0.75, 5.0,
};

// T (or T^T) times x, T the given triangle of dense.
std::vector<double> times(std::vector<double> const& x, Triangle triangle, Diagonal diagonal, Transpose transpose)
{
    std::vector<double> y(k, 0.0);
    for (std::size_t i = 0; i < k; ++i)
        for (std::size_t m = 0; m < k; ++m) {
            std::size_t const r = transpose == Transpose::yes ? m : i; // the entry (r, c) of dense
            std::size_t const c = transpose == Transpose::yes ? i : m;
            bool const inside = triangle == Triangle::lower ? c <= r : c >= r;
            if (!inside)
                continue;
            double const t = r == c && diagonal == Diagonal::unit ? 1.0 : dense[r * k + c];
            y[i] += t * x[m];
        }
    return y;
}

struct TriangularCase {
    Triangle triangle;
    Diagonal diagonal;
    Transpose transpose;
};

class TriangularSolve : public testing::TestWithParam<TriangularCase> {};

TEST_P(TriangularSolve, InvertsItsOwnTriangleOnly)
{
    TriangularCase const c = GetParam();
    std::vector<double> const x = {1.0, -2.0, 0.5, 3.0};
    std::vector<double> b = times(x, c.triangle, c.diagonal, c.transpose);
    qel::triangularSolve(dense.data(), k, b.data(), c.triangle, c.diagonal, c.transpose);
    for (std::size_t i = 0; i < k; ++i)
        EXPECT_NEAR(b[i], x[i], 1e-13) << i;
}

INSTANTIATE_TEST_SUITE_P(Modes, TriangularSolve,
                         testing::Values(TriangularCase{Triangle::lower, Diagonal::stored, Transpose::no},
                                         TriangularCase{Triangle::lower, Diagonal::stored, Transpose::yes},
                                         TriangularCase{Triangle::lower, Diagonal::unit, Transpose::no},
                                         TriangularCase{Triangle::lower, Diagonal::unit, Transpose::yes},
                                         TriangularCase{Triangle::upper, Diagonal::stored, Transpose::no},
                                         TriangularCase{Triangle::upper, Diagonal::stored, Transpose::yes},
                                         TriangularCase{Triangle::upper, Diagonal::unit, Transpose::no},
                                         TriangularCase{Triangle::upper, Diagonal::unit, Transpose::yes}));

TEST(DenseLu, SolvesBothWaysThroughItsPivots)
{
    // A zero leading entry: the factor must pivot to solve at all.
    std::vector<double> const a = {0.0, 2.0, 1.0, 1.0, 1.0, 0.0, 3.0, 0.0, 1.0};
    qel::DenseLu lu;
    ASSERT_TRUE(lu.factor(a, 3));
    std::vector<double> const x = {1.0, -1.0, 2.0};
    std::vector<double> b(3, 0.0), c(3, 0.0);
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) {
            b[i] += a[i * 3 + j] * x[j];
            c[i] += a[j * 3 + i] * x[j];
        }
    std::vector<double> const solved = lu.solve(b);
    std::vector<double> const transposed = lu.solveTransposed(c);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(solved[i], x[i], 1e-14) << i;
        EXPECT_NEAR(transposed[i], x[i], 1e-14) << i;
    }
}

TEST(DenseLu, RefusesASingularMatrix)
{
    qel::DenseLu lu;
    EXPECT_FALSE(lu.factor({1.0, 2.0, 2.0, 4.0}, 2));
    EXPECT_FALSE(lu.factor({1.0, 2.0, 2.0, 4.0 + 1e-15}, 2)); // singular within rounding
    EXPECT_TRUE(lu.factor({1.0, 2.0, 2.0, 4.0 + 1e-12}, 2));
}

TEST(DenseCholesky, SolvesAndRefusesWhatIsNotPositiveDefinite)
{
    std::vector<double> a = {4.0, 2.0, 2.0, 3.0};
    ASSERT_TRUE(qel::choleskyFactor(a.data(), 2));
    std::vector<double> b = {4.0 * 1.0 + 2.0 * 2.0, 2.0 * 1.0 + 3.0 * 2.0};
    qel::choleskySolve(a.data(), 2, b.data());
    EXPECT_NEAR(b[0], 1.0, 1e-15);
    EXPECT_NEAR(b[1], 2.0, 1e-15);
    std::vector<double> indefinite = {1.0, 2.0, 2.0, 1.0};
    EXPECT_FALSE(qel::choleskyFactor(indefinite.data(), 2));
    std::vector<double> notFinite = {NAN, 0.0, 0.0, 1.0};
    EXPECT_FALSE(qel::choleskyFactor(notFinite.data(), 2));
}

} // namespace

// Column j on basis by a fresh factor of the basis's Gram matrix.
qel::GramRegression freshRegression(std::vector<double> const& gram, std::size_t k, std::vector<std::size_t> const& basis,
                                    std::size_t j)
{
    std::size_t const r = basis.size();
    std::vector<double> factor(r * r), c(r);
    for (std::size_t m = 0; m < r; ++m) {
        for (std::size_t n = 0; n < r; ++n)
            factor[m * r + n] = gram[basis[m] * k + basis[n]];
        c[m] = gram[basis[m] * k + j];
    }
    qel::GramRegression out;
    if (r > 0 && !qel::choleskyFactor(factor.data(), r))
        return out;
    out.factored = true;
    out.coefficients = c;
    if (r > 0)
        qel::choleskySolve(factor.data(), r, out.coefficients.data());
    double explained = 0.0;
    for (std::size_t m = 0; m < r; ++m)
        explained += c[m] * out.coefficients[m];
    out.unexplained = gram[j * k + j] - explained;
    return out;
}

// A basis grown a column at a time regresses each column with the bits of
// a fresh factor, through columns that depend on the basis
// (whose rows of the factor would not factor) and columns of zeros; the
// searches admit to the basis what they please, here every other column
// and every one that does not factor.
TEST(GramBasis, RegressesWithTheBitsOfAFreshFactor)
{
    std::mt19937_64 rng(11);
    std::normal_distribution<double> normal(0.0, 1.0);
    auto const same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    int unfactored = 0;
    for (int trial = 0; trial < 40; ++trial) {
        std::size_t const k = 1 + rng() % 30, rows = 2 + rng() % 40;
        std::vector<double> x(rows * k);
        for (std::size_t j = 0; j < k; ++j)
            for (std::size_t i = 0; i < rows; ++i) {
                double const v = normal(rng) * std::ldexp(1.0, static_cast<int>(rng() % 40) - 20);
                x[j * rows + i] = j % 7 == 6 ? x[(j - 1) * rows + i] * 3.0 + x[i] : j % 11 == 10 ? 0.0 : v;
            }
        std::vector<double> gram(k * k, 0.0);
        for (std::size_t a = 0; a < k; ++a)
            for (std::size_t b = 0; b < k; ++b)
                for (std::size_t i = 0; i < rows; ++i)
                    gram[a * k + b] += x[a * rows + i] * x[b * rows + i];
        qel::GramBasis grown(gram, k);
        std::vector<std::size_t> basis;
        for (std::size_t j = 0; j < k; ++j) {
            qel::GramRegression const fresh = freshRegression(gram, k, basis, j);
            qel::GramRegression const kept = grown.regress(j);
            ASSERT_EQ(fresh.factored, kept.factored) << "trial " << trial << ", column " << j;
            if (fresh.factored) {
                ASSERT_EQ(fresh.coefficients.size(), kept.coefficients.size());
                for (std::size_t m = 0; m < fresh.coefficients.size(); ++m)
                    EXPECT_TRUE(same(fresh.coefficients[m], kept.coefficients[m])) << "trial " << trial << ", column " << j;
                EXPECT_TRUE(same(fresh.unexplained, kept.unexplained)) << "trial " << trial << ", column " << j;
            }
            unfactored += fresh.factored ? 0 : 1;
            if (!fresh.factored || j % 2 == 0 || rng() % 3 == 0) {
                basis.push_back(j);
                grown.add(j);
            }
        }
        EXPECT_EQ(basis, grown.columns());
    }
    EXPECT_GT(unfactored, 10);
}
