// The oracle that judges the verdict sweeps (tests/support/VerdictOracle.h),
// on problems whose truth is known exactly: a die's mean and second moment
// inside, on an edge, at a vertex and outside; a square with the target on
// a side or a hair inside one; rows that are combinations of each other; a
// turned cube's faces. Its weights against weights known in closed form,
// and its linear programme's combinations against their constraints over
// generated problems.

#include "VerdictOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using verdict_oracle::Real;
using verdict_oracle::Truth;

struct Rows {
    std::size_t n = 0, K = 0;
    std::vector<double> features; // column-major
    std::vector<double> prior;    // empty: uniform

    double at(std::size_t i, std::size_t k) const { return features[k * n + i]; }
};

Rows rowsOf(std::vector<std::vector<double>> const& rows, std::vector<double> prior = {})
{
    Rows r;
    r.n = rows.size();
    r.K = rows[0].size();
    r.features.resize(r.n * r.K);
    for (std::size_t i = 0; i < r.n; ++i)
        for (std::size_t k = 0; k < r.K; ++k)
            r.features[k * r.n + i] = rows[i][k];
    r.prior = std::move(prior);
    return r;
}

Truth judge(Rows const& r, std::vector<double> const& t)
{
    return verdict_oracle::judge(r.features.data(), r.n, r.K, r.prior.empty() ? nullptr : r.prior.data(), t.data());
}

Rows const die = rowsOf({{1, 1}, {2, 4}, {3, 9}, {4, 16}, {5, 25}, {6, 36}});
Rows const square = rowsOf({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
Rows const diamond = rowsOf({{1, 0}, {0, 1}, {-1, 0}, {0, -1}});
Rows const segment = rowsOf({{0}, {1}});
Rows const crossed = rowsOf({{1, 0}, {0, 1}}); // the second feature is 1 less the first
Rows const flat = rowsOf({{0, 5}, {1, 5}, {2, 5}});
Rows const unweighted = rowsOf({{0}, {1}, {5}, {2}}, {1, 2, 0, 1});
Rows const outlier = rowsOf({{1}, {2}, {3}, {4}, {5}, {6}, {1e20}});
Rows const outlier2 = rowsOf({{1, 0}, {2, 1}, {3, 0}, {4, 1}, {5, 0}, {6, 1}, {1e20, 0.5}});

// The points {0, 1, 2}^3 through f = M x, so that no face of the cube lies
// along a feature; every value exact.
Rows turnedCube()
{
    int const map[3][3] = {{1, 2, 0}, {0, -1, 1}, {1, 1, 3}};
    std::vector<std::vector<double>> rows;
    for (int a = 0; a <= 2; ++a)
        for (int b = 0; b <= 2; ++b)
            for (int c = 0; c <= 2; ++c) {
                int const x[3] = {a, b, c};
                std::vector<double> f(3, 0.0);
                for (int k = 0; k < 3; ++k)
                    for (int j = 0; j < 3; ++j)
                        f[k] += map[k][j] * x[j];
                rows.push_back(f);
            }
    return rowsOf(rows);
}
Rows const cube = turnedCube();

// The cube's point x seen through the map.
std::vector<double> onCube(double a, double b, double c)
{
    return {a + 2 * b, -b + c, a + b + 3 * c};
}

enum class Settled { yes, no };

struct Known {
    char const* name;
    Rows const* rows;
    std::vector<double> target;
    int flag; // 0: any, where rounding decides
    Settled settled;
};

void PrintTo(Known const& c, std::ostream* os) { *os << c.name; }

class OracleKnownVerdicts : public ::testing::TestWithParam<Known> {};

TEST_P(OracleKnownVerdicts, AreFound)
{
    Known const& c = GetParam();
    Truth const truth = judge(*c.rows, c.target);
    if (c.flag != 0) {
        EXPECT_EQ(c.flag, truth.flag) << truth.how;
    }
    EXPECT_EQ(c.settled == Settled::yes, truth.settled) << truth.how << ", margin " << static_cast<double>(truth.margin);
    // The margin's sign agrees with the verdict where it is settled by the programme.
    if (truth.settled && std::isfinite(static_cast<double>(truth.margin)) && std::fabs(truth.margin) > 1e-13L) {
        EXPECT_EQ(c.flag == 1, truth.margin > 0) << static_cast<double>(truth.margin);
    }
    EXPECT_EQ(truth.flag == 1, !truth.weights.empty());
}

INSTANTIATE_TEST_SUITE_P(VerdictOracle, OracleKnownVerdicts, ::testing::Values(
    // The die: rows (x, x^2), x = 1..6. Its lower boundary is the chords
    // between neighbours, its upper one the chord from 1 to 6.
    Known{"DieInside", &die, {3.5, 15}, 1, Settled::yes},
    Known{"DieClassic", &die, {4.5, 21.25}, 1, Settled::yes},
    Known{"DieOnALowerEdge", &die, {2.5, 6.5}, 2, Settled::no},
    Known{"DieOnTheUpperEdge", &die, {3.5, 18.5}, 2, Settled::no},
    Known{"DieAtAVertexInsideTheEnds", &die, {3, 9}, 2, Settled::no},
    Known{"DieAtTheFirstVertex", &die, {1, 1}, 2, Settled::yes},
    Known{"DieAtTheLastVertex", &die, {6, 36}, 2, Settled::yes},
    Known{"DieBelowTheLowerEdges", &die, {3.5, 12}, -1, Settled::yes},
    Known{"DieAboveTheUpperEdge", &die, {3.5, 19}, -1, Settled::yes},
    Known{"DieJustBelowALowerEdge", &die, {2.5, 6.5 - 1e-9}, -1, Settled::yes},
    Known{"DieJustAboveALowerEdge", &die, {2.5, 6.5 + 1e-9}, 1, Settled::yes},
    Known{"DieBeyondAnEnd", &die, {0.5, 1}, -1, Settled::yes},
    Known{"DieAtAnEndOffItsVertex", &die, {1, 2}, -1, Settled::yes},
    // The unit square's corners: faces along the features.
    Known{"SquareInside", &square, {0.3, 0.6}, 1, Settled::yes},
    Known{"SquareOnTheLowerSide", &square, {0.5, 0}, 2, Settled::yes},
    Known{"SquareOnTheRightSide", &square, {1, 0.3}, 2, Settled::yes},
    Known{"SquareAtACorner", &square, {1, 1}, 2, Settled::yes},
    Known{"SquareBeyondASide", &square, {1.2, 0.5}, -1, Settled::yes},
    Known{"SquareAHairInsideASide", &square, {1e-300, 0.5}, 1, Settled::yes},
    Known{"SquareAnUlpInsideASide", &square, {1 - 0x1p-53, 0.5}, 1, Settled::yes},
    Known{"SquareAHairBeyondASide", &square, {-1e-300, 0.5}, -1, Settled::yes},
    // The square turned by 45 degrees: its sides along no feature.
    Known{"DiamondInside", &diamond, {0.25, 0.25}, 1, Settled::yes},
    Known{"DiamondOnASide", &diamond, {0.5, 0.5}, 2, Settled::no},
    Known{"DiamondJustBeyondASide", &diamond, {0.5, 0.5 + 1e-6}, -1, Settled::yes},
    // 4e-17 inside a side: the rows seen from the target are not exact in
    // double, and rounding them could put it on either side.
    Known{"DiamondWithinRoundingInsideASide", &diamond, {0.5 - 0x1p-54, 0.5}, 0, Settled::no},
    Known{"DiamondWithinRoundingBeyondASide", &diamond, {0.5 + 0x1p-53, 0.5}, 0, Settled::no},
    // Two rows.
    Known{"SegmentAHairInside", &segment, {1e-300}, 1, Settled::yes},
    Known{"SegmentTheLeastDoubleInside", &segment, {4.9e-324}, 1, Settled::yes},
    Known{"SegmentAnUlpInsideTheTop", &segment, {1 - 0x1p-53}, 1, Settled::yes},
    Known{"SegmentAtAnEnd", &segment, {0}, 2, Settled::yes},
    Known{"SegmentAHairBeyond", &segment, {-1e-300}, -1, Settled::yes},
    // Targets (t, 1 - t) are on the rows' line within the rounding of 1 - t.
    Known{"CrossedInside", &crossed, {0.01, 0.99}, 1, Settled::yes},
    Known{"CrossedInsideByRounding", &crossed, {0.3, 0.7}, 1, Settled::yes},
    Known{"CrossedAHairInside", &crossed, {1e-300, 1}, 1, Settled::yes},
    Known{"CrossedAtAnEnd", &crossed, {0, 1}, 2, Settled::yes},
    Known{"CrossedOffTheLine", &crossed, {0.3, 0.8}, -1, Settled::yes},
    // A constant feature must equal its target.
    Known{"ConstantFeatureMet", &flat, {1, 5}, 1, Settled::yes},
    Known{"ConstantFeatureMissed", &flat, {1, 5.000001}, -1, Settled::yes},
    // A row without prior weight is no part of the hull.
    Known{"InsideTheRowsWithWeight", &unweighted, {1.5}, 1, Settled::yes},
    Known{"OnlyInsideARowWithoutWeight", &unweighted, {3}, -1, Settled::yes},
    Known{"AtTheLastRowWithWeight", &unweighted, {2}, 2, Settled::yes},
    // An outlier leaves the target inside, however small the least
    // weight it allows.
    Known{"AnOutlierRow", &outlier, {3}, 1, Settled::yes},
    Known{"AnOutlierRowInTwoFeatures", &outlier2, {4, 0.25}, 1, Settled::yes},
    // The turned cube: a face, an edge and a vertex of it, none along a feature.
    Known{"CubeInside", &cube, onCube(1.5, 1, 0.5), 1, Settled::yes},
    Known{"CubeOnAFace", &cube, onCube(2, 1, 0.5), 2, Settled::no},
    Known{"CubeOnAnEdge", &cube, onCube(2, 1, 0), 2, Settled::no},
    Known{"CubeAtAVertex", &cube, onCube(2, 0, 0), 2, Settled::no},
    // The edge a = b = 2 is where the first feature is largest.
    Known{"CubeOnTheEdgeAtAnEndOfAFeature", &cube, onCube(2, 2, 0.5), 2, Settled::yes},
    Known{"CubeAtAVertexAtAnEndOfAFeature", &cube, onCube(2, 2, 2), 2, Settled::yes},
    Known{"CubeBeyondAFace", &cube, onCube(2.5, 1, 0.5), -1, Settled::yes},
    Known{"CubeBeyondAnEdge", &cube, onCube(2.25, 2.25, 1), -1, Settled::yes}),
    [](auto const& info) { return std::string(info.param.name); });

// --- weights -------------------------------------------------------------------

// Where the rows with weight are affinely independent the targets fix the
// weights, whatever the prior.
TEST(VerdictOracle, WeightsOfTwoRowsAreFixedByTheTarget)
{
    Rows r = segment;
    r.prior = {5, 1};
    Truth const t = judge(r, {0.25});
    ASSERT_EQ(1, t.flag);
    EXPECT_EQ(0.75L, t.weights[0]);
    EXPECT_EQ(0.25L, t.weights[1]);
    // The weight of the row at 1 is the target, to its last digits however small.
    for (double t : {0.3, 1e-6, 1e-300, 4.9e-324}) {
        Truth const small = judge(r, {t});
        ASSERT_EQ(1, small.flag) << t;
        EXPECT_NEAR(1.0, static_cast<double>(small.weights[1] / t), 1e-18) << t;
    }
    for (double t : {0.7, 1 - 1e-6, 1 - 0x1p-53}) {
        Truth const large = judge(r, {t});
        ASSERT_EQ(1, large.flag) << t;
        EXPECT_NEAR(1.0, static_cast<double>(large.weights[0] / (1 - t)), 1e-18) << t;
    }
}

// A target at the prior's mean is met by the prior itself.
TEST(VerdictOracle, WeightsAtThePriorsMeanAreThePrior)
{
    Rows const r = rowsOf({{0}, {1}, {2}}, {1, 2, 1});
    Truth const t = judge(r, {1});
    ASSERT_EQ(1, t.flag);
    EXPECT_NEAR(0.25, static_cast<double>(t.weights[0]), 1e-18);
    EXPECT_NEAR(0.5, static_cast<double>(t.weights[1]), 1e-18);
    EXPECT_NEAR(0.25, static_cast<double>(t.weights[2]), 1e-18);
}

// Pulled away from an outlier, its weight underflows even in long double,
// and the other rows have the weights they have without it.
TEST(VerdictOracle, AnOutliersWeightVanishes)
{
    Truth const with = judge(outlier, {3});
    Truth const without = judge(rowsOf({{1}, {2}, {3}, {4}, {5}, {6}}), {3});
    ASSERT_EQ(1, with.flag);
    ASSERT_EQ(1, without.flag);
    EXPECT_EQ(0.0L, with.weights[6]);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(1.0, static_cast<double>(with.weights[i] / without.weights[i]), 1e-15) << "row " << i;
    // Pulled toward it, the other rows keep nearly their prior's weights, and
    // the outlier has the little the mean needs: (t - 3.5) / (far - 3.5).
    for (double far : {1e20, 1e200, -1e300, 1e308}) {
        Rows r = outlier;
        r.features[6] = far;
        double const t = far > 0 ? 5.5 : 1.5;
        Truth const toward = judge(r, {t});
        ASSERT_EQ(1, toward.flag) << far;
        EXPECT_NEAR(1.0, static_cast<double>(toward.weights[6] / ((t - 3.5L) / (far - 3.5L))), 1e-15) << far;
        EXPECT_NEAR(1.0 / 6, static_cast<double>(toward.weights[0]), 1e-15) << far;
    }
}

// Weights q exp(lambda . f) / Z for a chosen lambda, their means as
// targets: the oracle finds the weights again, to the rounding of the
// targets to double.
TEST(VerdictOracle, WeightsOfAChosenLambdaAreFoundAgain)
{
    std::mt19937_64 random(404);
    std::uniform_real_distribution<double> uniform;
    std::normal_distribution<double> normal;
    for (int round = 0; round < 60; ++round) {
        std::size_t const n = 5 + round % 40, K = 1 + round % 4;
        Rows r;
        r.n = n;
        r.K = K;
        std::vector<double> lambda(K), scale(K);
        for (std::size_t k = 0; k < K; ++k) {
            scale[k] = std::pow(10.0, static_cast<int>(round % 7) - 3);
            lambda[k] = 2.0 * normal(random) / scale[k];
            for (std::size_t i = 0; i < n; ++i)
                r.features.push_back(scale[k] * (uniform(random) + k));
        }
        for (std::size_t i = 0; i < n; ++i)
            r.prior.push_back(round % 2 ? 0.1 + uniform(random) : 1.0);
        std::vector<Real> p(n);
        Real total = 0;
        for (std::size_t i = 0; i < n; ++i) {
            Real e = 0;
            for (std::size_t k = 0; k < K; ++k)
                e += static_cast<Real>(lambda[k]) * r.at(i, k);
            total += p[i] = r.prior[i] * std::exp(e);
        }
        std::vector<double> t(K);
        for (std::size_t k = 0; k < K; ++k) {
            Real mean = 0;
            for (std::size_t i = 0; i < n; ++i)
                mean += p[i] / total * r.at(i, k);
            t[k] = static_cast<double>(mean);
        }
        SCOPED_TRACE("round " + std::to_string(round));
        Truth const truth = judge(r, t);
        ASSERT_EQ(1, truth.flag) << truth.how;
        EXPECT_TRUE(truth.settled);
        EXPECT_LE(truth.lastStep, 1e-18L);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_NEAR(1.0, static_cast<double>(truth.weights[i] / (p[i] / total)), 1e-11) << "row " << i;
    }
}

// --- the programme --------------------------------------------------------------

// Over generated problems (up to 300 rows of up to 10 features): a mean
// under positive weights is inside, its programme's combination meets the
// target with every weight at least the margin; 1e-3 of the ranges beyond
// the rows' support in a random direction is outside.
TEST(VerdictOracle, ProgrammeCombinationsMeetTheTargets)
{
    std::mt19937_64 random(405);
    std::uniform_real_distribution<double> uniform;
    std::normal_distribution<double> normal;
    for (int round = 0; round < 100; ++round) {
        std::size_t const K = 1 + round % 10, n = K + 2 + round * 7 % 300;
        Rows r;
        r.n = n;
        r.K = K;
        for (std::size_t k = 0; k < K; ++k)
            for (std::size_t i = 0; i < n; ++i)
                r.features.push_back(round % 3 == 0 ? std::exp(normal(random)) : normal(random));
        std::vector<Real> w(n);
        Real total = 0;
        for (Real& v : w)
            total += v = 0.1 + uniform(random);
        std::vector<double> t(K);
        for (std::size_t k = 0; k < K; ++k) {
            Real mean = 0;
            for (std::size_t i = 0; i < n; ++i)
                mean += w[i] / total * r.at(i, k);
            t[k] = static_cast<double>(mean);
        }
        SCOPED_TRACE("round " + std::to_string(round));
        Truth const inside = judge(r, t);
        ASSERT_EQ(1, inside.flag) << inside.how;
        EXPECT_TRUE(inside.settled);
        EXPECT_GT(inside.margin, 1e-13L);

        // The combination itself, in the features' units.
        verdict_oracle::detail::Cloud c;
        c.dims = K;
        std::vector<double> lo(K, INFINITY), hi(K, -INFINITY);
        for (std::size_t k = 0; k < K; ++k)
            for (std::size_t i = 0; i < n; ++i)
                lo[k] = std::min(lo[k], r.at(i, k)), hi[k] = std::max(hi[k], r.at(i, k));
        for (std::size_t i = 0; i < n; ++i) {
            std::vector<Real> x;
            for (std::size_t k = 0; k < K; ++k)
                x.push_back((static_cast<Real>(r.at(i, k)) - t[k]) / (static_cast<Real>(hi[k]) - lo[k]));
            c.x.push_back(x);
            c.size.push_back(0);
        }
        std::vector<Real> y;
        Real const s = verdict_oracle::detail::leastWeight(c, &y);
        EXPECT_EQ(s, inside.margin);
        Real sum = 0;
        for (Real v : y) {
            EXPECT_GE(v, s * (1 - 1e-15L));
            sum += v;
        }
        EXPECT_NEAR(1.0, static_cast<double>(sum), 1e-17);
        for (std::size_t k = 0; k < K; ++k) {
            Real moment = 0;
            for (std::size_t i = 0; i < n; ++i)
                moment += y[i] * c.x[i][k];
            EXPECT_LT(std::fabs(moment), 1e-17L) << "feature " << k;
        }

        // Beyond the support in a random direction u of the scaled features.
        std::vector<Real> u(K);
        for (Real& v : u)
            v = normal(random);
        Real support = -INFINITY, here = 0;
        for (std::size_t i = 0; i < n; ++i)
            support = std::max(support, verdict_oracle::detail::dot(u.data(), c.x[i].data(), K));
        Real norm = verdict_oracle::detail::dot(u.data(), u.data(), K);
        std::vector<double> beyond(t);
        for (std::size_t k = 0; k < K; ++k)
            beyond[k] = static_cast<double>(t[k] + (support - here + 1e-3L) * u[k] / norm * (static_cast<Real>(hi[k]) - lo[k]));
        Truth const outside = judge(r, beyond);
        ASSERT_EQ(-1, outside.flag) << outside.how;
        EXPECT_TRUE(outside.settled);
        EXPECT_LT(outside.margin, 0.0L);
        EXPECT_TRUE(outside.weights.empty());
    }
}

// A feature that is a combination of others, computed in double for the
// rows and for the target alike: the target is in the rows' affine hull
// within the rounding, and inside; its combination's target moved by 1e-6
// of its range is off the hull, outside.
TEST(VerdictOracle, CombinationsOfFeaturesAreMetWithinTheirRounding)
{
    std::mt19937_64 random(406);
    std::uniform_real_distribution<double> uniform;
    for (int round = 0; round < 40; ++round) {
        std::size_t const n = 5 + round * 5 % 100;
        Rows r;
        r.n = n;
        r.K = 3;
        for (std::size_t k = 0; k < 2; ++k)
            for (std::size_t i = 0; i < n; ++i)
                r.features.push_back(std::pow(10.0, round % 5) * uniform(random) + 0.1 * round);
        double const a = uniform(random) - 0.5, b = 3 * uniform(random);
        for (std::size_t i = 0; i < n; ++i)
            r.features.push_back(a * r.at(i, 0) - b * r.at(i, 1) + 7.0);
        std::vector<Real> w(n);
        Real total = 0;
        for (Real& v : w)
            total += v = 0.1 + uniform(random);
        std::vector<double> t(3, 0.0);
        for (std::size_t k = 0; k < 2; ++k) {
            Real mean = 0;
            for (std::size_t i = 0; i < n; ++i)
                mean += w[i] / total * r.at(i, k);
            t[k] = static_cast<double>(mean);
        }
        t[2] = a * t[0] - b * t[1] + 7.0;
        SCOPED_TRACE("round " + std::to_string(round));
        Truth const inside = judge(r, t);
        EXPECT_EQ(1, inside.flag) << inside.how;
        EXPECT_TRUE(inside.settled);
        double lo = INFINITY, hi = -INFINITY;
        for (std::size_t i = 0; i < n; ++i)
            lo = std::min(lo, r.at(i, 2)), hi = std::max(hi, r.at(i, 2));
        t[2] += 1e-6 * (hi - lo);
        Truth const off = judge(r, t);
        EXPECT_EQ(-1, off.flag) << off.how;
        EXPECT_TRUE(off.settled);
    }
}

} // namespace
