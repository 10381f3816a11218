// The matrix product: literal cases, shape rules, and every path compared
// bit for bit with a plain triple loop on random matrices of awkward shapes.

#include "MatrixTesting.h"

#include "ProductKernels.h"

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

using matrixtest::hasBits;
using matrixtest::matrixOf;
using matrixtest::valuesOf;
using qel::RealMatrix;
using qel::detail::ProductPath;

namespace {

TEST(ProductLiterals, SmallProducts)
{
    EXPECT_TRUE(hasBits(matrixOf(2, 2, {1, 2, 3, 4}) * matrixOf(2, 2, {5, 6, 7, 8}), 2, 2,
                        {19, 22, 43, 50}));
    EXPECT_TRUE(hasBits(matrixOf(2, 3, {1, 2, 3, 4, 5, 6}) *
                            matrixOf(3, 4, {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1}),
                        2, 4, {1, 2, 3, 6, 4, 5, 6, 15}));
    EXPECT_TRUE(hasBits(matrixOf(1, 3, {1, 2, 3}) * matrixOf(3, 1, {4, 5, 6}), 1, 1, {32}));
    EXPECT_TRUE(hasBits(matrixOf(3, 1, {1, 2, 3}) * matrixOf(1, 3, {4, 5, 6}), 3, 3,
                        {4, 5, 6, 8, 10, 12, 12, 15, 18}));
}

// Sums start at +0.0, so terms that are all -0.0 give +0.0.
TEST(ProductLiterals, SumsStartAtPositiveZero)
{
    EXPECT_TRUE(hasBits(matrixOf(1, 1, {-1}) * matrixOf(1, 1, {0}), 1, 1, {+0.0}));
    EXPECT_TRUE(hasBits(matrixOf(1, 2, {-1, 2}) * matrixOf(2, 1, {0, -0.0}), 1, 1, {+0.0}));
}

TEST(ProductShapes, ConformanceAndEmptyResults)
{
    struct Case {
        std::uint32_t aRows, aCols, bRows, bCols;
        std::uint32_t rows, cols; // of the result
    };
    Case const cases[] = {
        {2, 0, 0, 3, 2, 3}, // conforms: six +0.0
        {0, 3, 3, 2, 0, 2},
        {2, 3, 3, 0, 2, 0},
        {0, 0, 0, 0, 0, 0},
        {2, 3, 2, 3, 0, 0}, // does not conform
        {1, 0, 1, 0, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.aRows) + "x" + std::to_string(c.aCols) + " times " +
                     std::to_string(c.bRows) + "x" + std::to_string(c.bCols));
        RealMatrix a(c.aRows, c.aCols);
        a.ones();
        RealMatrix b(c.bRows, c.bCols);
        b.ones();
        std::vector<double> const zeros(std::size_t{c.rows} * c.cols, +0.0);
        EXPECT_TRUE(hasBits(a * b, c.rows, c.cols, zeros));
        a *= b;
        EXPECT_TRUE(hasBits(a, c.rows, c.cols, zeros));
    }
}

TEST(ProductInPlace, OperandsMayBeTheMatrixItself)
{
    RealMatrix a = matrixOf(2, 2, {1, 2, 3, 4});
    RealMatrix& result = (a *= a);
    EXPECT_EQ(&a, &result);
    EXPECT_TRUE(hasBits(a, 2, 2, {7, 10, 15, 22}));

    RealMatrix b = matrixOf(2, 3, {1, 2, 3, 4, 5, 6});
    b *= matrixOf(3, 1, {1, 1, 1});
    EXPECT_TRUE(hasBits(b, 2, 1, {6, 15}));
}

// A result of 65536 x 65536 elements does not fit in 32 bits, even with no
// element in either operand.
TEST(ProductShapes, ResultCountBeyond32BitsIsRefusedBeforeAnythingChanges)
{
    for (std::uint32_t inner : {0u, 1u}) {
        SCOPED_TRACE("inner dimension " + std::to_string(inner));
        RealMatrix a(65536, inner);
        a.ones();
        RealMatrix const b(inner, 65536);
        std::vector<double> const before = valuesOf(a);
        EXPECT_THROW(a * b, std::length_error);
        EXPECT_THROW(a *= b, std::length_error);
        EXPECT_TRUE(hasBits(a, 65536, inner, before));
    }
}

// The definition, element by element: ((+0.0 + a(i,0) b(0,j)) + ...) in p.
std::vector<double> referenceProduct(std::vector<double> const& a, std::vector<double> const& b,
                                     std::size_t m, std::size_t k, std::size_t n)
{
    std::vector<double> c(m * n);
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            double sum = +0.0;
            for (std::size_t p = 0; p < k; ++p)
                sum = sum + a[i * k + p] * b[p * n + j];
            c[i * n + j] = sum;
        }
    return c;
}

// Values of mixed magnitude and sign, with some exact zeros of either sign,
// so that any change in the order of additions shows in the bits.
std::vector<double> randomValues(std::size_t count, std::mt19937_64& generator)
{
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::uniform_int_distribution<int> scale(-20, 20);
    std::uniform_int_distribution<int> kind(0, 15);
    std::vector<double> values(count);
    for (double& v : values) {
        int const which = kind(generator);
        v = which == 0 ? -0.0 : which == 1 ? 0.0 : std::ldexp(uniform(generator), scale(generator));
    }
    return values;
}

struct Shape {
    std::uint32_t m, k, n;
};

std::string nameOf(Shape s)
{
    return std::to_string(s.m) + "x" + std::to_string(s.k) + " times " + std::to_string(s.k) +
           "x" + std::to_string(s.n);
}

// Row and column vectors, an empty inner dimension, sizes that are not
// multiples of the tile (6 x 8) or of the vector width, and sizes that
// cross each cache block more than once with a ragged remainder.
constexpr auto mc = static_cast<std::uint32_t>(qel::detail::productBlockRows);
constexpr auto kc = static_cast<std::uint32_t>(qel::detail::productBlockDepth);
constexpr auto nc = static_cast<std::uint32_t>(qel::detail::productBlockColumns);
Shape const shapes[] = {
    {1, 1, 1},    {1, 17, 1},   {1, 33, 29},    {29, 33, 1},     {31, 1, 30},
    {3, 0, 5},    {5, 3, 7},    {6, 8, 8},      {7, 9, 9},       {12, 16, 16},
    {13, 5, 17},  {19, 23, 31}, {64, 64, 64},   {mc + 1, kc + 1, 9},
    {2 * mc + 13, 2 * kc + 88, 21},             {5, 2 * kc + 1, nc + 4},
    {mc + 1, 2, 2 * nc + 1},
};

class ProductPaths : public ::testing::TestWithParam<ProductPath> {};

TEST_P(ProductPaths, BitwiseEqualToThePlainTripleLoop)
{
    ProductPath const path = GetParam();
    if (path == ProductPath::avx2Tiles && !qel::detail::processorHas(qel::detail::avx2))
        GTEST_SKIP() << "this processor has no AVX2";
    std::mt19937_64 generator(12345);
    for (Shape const s : shapes) {
        SCOPED_TRACE(nameOf(s));
        std::vector<double> a = randomValues(std::size_t{s.m} * s.k, generator);
        std::vector<double> b = randomValues(std::size_t{s.k} * s.n, generator);
        // Element (0, 0) sums only -0.0 terms, which must give +0.0.
        for (std::size_t p = 0; p < s.k; ++p) {
            a[p] = -std::fabs(a[p]) - 1.0;
            b[p * s.n] = +0.0;
        }
        std::vector<double> const expected = referenceProduct(a, b, s.m, s.k, s.n);
        if (path == ProductPath::automatic) {
            RealMatrix const product = matrixOf(s.m, s.k, a) * matrixOf(s.k, s.n, b);
            EXPECT_TRUE(hasBits(product, s.m, s.n, expected));
        } else {
            RealMatrix c(s.m, s.n);
            qel::detail::multiplyInto(a.data(), b.data(), c.data(), s.m, s.k, s.n, path);
            EXPECT_TRUE(hasBits(c, s.m, s.n, expected));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ProductEveryPath, ProductPaths,
                         ::testing::Values(ProductPath::automatic, ProductPath::plainLoop,
                                           ProductPath::portableTiles, ProductPath::avx2Tiles),
                         [](::testing::TestParamInfo<ProductPath> const& info) {
                             switch (info.param) {
                             case ProductPath::automatic: return std::string("Automatic");
                             case ProductPath::plainLoop: return std::string("PlainLoop");
                             case ProductPath::portableTiles: return std::string("PortableTiles");
                             case ProductPath::avx2Tiles: return std::string("Avx2Tiles");
                             }
                             return std::string("Unknown");
                         });

TEST(ProductIdentities, IdentityAndAssociativityWithExactValues)
{
    // Small integers: every product and sum is exact, so (AB)C = A(BC).
    RealMatrix const a = matrixOf(2, 3, {1, -2, 3, 0, 4, -1});
    RealMatrix const b = matrixOf(3, 2, {2, 1, -1, 0, 5, 3});
    RealMatrix const c = matrixOf(2, 2, {1, 2, -3, 4});
    EXPECT_TRUE(hasBits((a * b) * c, a * (b * c)));
    RealMatrix left;
    RealMatrix right;
    EXPECT_TRUE(hasBits(left.eye(2) * a, a));
    EXPECT_TRUE(hasBits(a * right.eye(3), a));
}

} // namespace
