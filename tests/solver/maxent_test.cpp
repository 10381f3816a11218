// maxentWeights over generated problems and over the cases that decide its
// verdicts: interior targets met to the last bits, targets on a face of the
// rows' hull met by the face alone, targets outside it refused, dependent
// constraints dropped.

#include "MaxentChecks.h"

#include "GetLambdaGamma.h"
#include "MaxentWeights.h"

#include "Bits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace maxent_checks;
using qel::MaxentStatus;

// --- interior targets -------------------------------------------------------

struct Generated {
    char const* name;
    std::size_t rows;
    std::size_t cols;
    Kind kind;
    bool prior;
    int problems;
};

class InteriorTargets : public ::testing::TestWithParam<Generated> {};

// Every target made as a mean under positive weights converges, meets it
// to 1e-12 of each feature's range, in at most 20 steps.
TEST_P(InteriorTargets, ConvergeToTheLastBits)
{
    Generated const& c = GetParam();
    std::mt19937_64 random(1000 + c.rows * 7 + c.cols);
    int steps = 0;
    for (int round = 0; round < c.problems; ++round) {
        SCOPED_TRACE("problem " + std::to_string(round));
        Problem const p = generated(random, c.rows, c.cols, c.kind, c.prior);
        std::vector<double> const t = interiorTargets(random, p);
        Solved const s = solve(p, t);
        ASSERT_EQ(MaxentStatus::converged, s.result.status) << s.result.message;
        EXPECT_LE(s.result.iterations, 20);
        EXPECT_TRUE(s.result.dropped.empty());
        expectMet(p, t, s, 1e-12);
        for (double w : s.p)
            ASSERT_GT(w, 0.0);
        steps = std::max(steps, s.result.iterations);
    }
    RecordProperty("most_iterations", steps);
}

INSTANTIATE_TEST_SUITE_P(Maxent, InteriorTargets, ::testing::Values(
    Generated{"OneFeatureFewRows", 2, 1, Kind::uniform, false, 40},
    Generated{"OneFeatureSkewed", 1000, 1, Kind::skewed, true, 20},
    Generated{"TwoFeaturesThreeRows", 3, 2, Kind::normal, false, 40},
    Generated{"ThreeFeatures", 50, 3, Kind::normal, true, 30},
    Generated{"FiveFeaturesSkewed", 2000, 5, Kind::skewed, true, 10},
    Generated{"FiveBinary", 500, 5, Kind::binary, false, 10},
    Generated{"TenFeaturesElevenRows", 11, 10, Kind::uniform, true, 20},
    Generated{"TwentyFeatures", 100000, 20, Kind::normal, true, 2},
    Generated{"FiftyFeaturesFiftyOneRows", 51, 50, Kind::normal, false, 5},
    Generated{"FiftyFeatures", 5000, 50, Kind::skewed, true, 2},
    Generated{"MillionRows", 1000000, 2, Kind::skewed, true, 1}),
    [](auto const& info) { return std::string(info.param.name); });

// Shifting and scaling a feature with its target changes no weight (beyond
// rounding).
TEST(Maxent, WeightsDoNotDependOnUnitsOrOffsets)
{
    std::mt19937_64 random(77);
    for (int round = 0; round < 10; ++round) {
        Problem p = generated(random, 300, 4, Kind::skewed, round % 2 == 0);
        std::vector<double> t = interiorTargets(random, p);
        Solved const before = solve(p, t);
        ASSERT_EQ(MaxentStatus::converged, before.result.status);
        double const scale = std::pow(10.0, round - 5);
        for (std::size_t k = 0; k < p.cols; k += 2) {
            // A shift of up to 1e4 times the range, which keeps the values' digits.
            double lo = INFINITY, hi = -INFINITY;
            for (std::size_t i = 0; i < p.rows; ++i)
                lo = std::min(lo, p.at(i, k)), hi = std::max(hi, p.at(i, k));
            double const shift = 2e3 * (round - 3) * (hi - lo) * scale;
            for (std::size_t i = 0; i < p.rows; ++i)
                p.features[k * p.rows + i] = p.features[k * p.rows + i] * scale + shift;
            t[k] = t[k] * scale + shift;
        }
        Solved const after = solve(p, t);
        ASSERT_EQ(MaxentStatus::converged, after.result.status);
        for (std::size_t i = 0; i < p.rows; ++i)
            ASSERT_NEAR(before.p[i], after.p[i], 1e-9 * before.p[i]) << "row " << i << ", round " << round;
    }
}

// The weights are q exp(F lambda - logNormaliser), and the reported
// effective sample size is 1 / sum p^2.
// Six rows with weight in five features, a simplex thin in one direction
// (singular values 2 to 5e-4), offsets near 1e11: near the minimum the dual's
// decrease is lost in rounding, and Newton's full step is judged by the
// gradient instead of being halved away.
TEST(Maxent, AThinSimplexConvergesToTheLastBits)
{
    double const rows[][5] = {
        {0.0017547607421875, 211812352, -81872814080, 385875968, 131936026624},
        {0.0017547607421875, 209715200, -80933289984, 381681664, 131667591168},
        {0.001739501953125, 209715200, -80933289984, 382730240, 131667591168},
        {0.001739501953125, 213909504, -81872814080, 379584512, 131399155712},
        {0.0017852783203125, 216006656, -80933289984, 380633088, 131667591168},
        {0.0018157958984375, 216006656, -82007031808, 379584512, 131264937984},
        {0.00177001953125, 210763776, -82007031808, 385875968, 132204462080}};
    Problem p;
    p.rows = 7;
    p.cols = 5;
    for (std::size_t k = 0; k < 5; ++k)
        for (std::size_t i = 0; i < 7; ++i)
            p.features.push_back(rows[i][k]);
    p.prior = {1, 1, 4, 2, 0, 0.125, 0.5};
    std::vector<double> const t = {0.0017491918410697993, 211399044.67153284, -81329085327.883209,
                                   381207125.95620435, 131580398629.37227};
    Solved const s = solve(p, t);
    EXPECT_EQ(MaxentStatus::converged, s.result.status) << s.result.message;
    expectMet(p, t, s, 1e-12);
}

// The same simplex among rows of no prior weight: met in 7 steps, after
// which the residual sits at the rounding of the sums (3e-15 to 2e-14) and
// full steps, whose gain is 1e-12 of the value's rounding, only wander
// about it. The iteration ends there, within 20 steps.
TEST(Maxent, AThinSimplexStopsAtTheRoundingOfItsSums)
{
    Problem const p = fromRows({{0.0017547607421875, 211812352, -81872814080, 385875968, 131936026624},
                                {0.0017547607421875, 209715200, -80933289984, 381681664, 131667591168},
                                {0.001739501953125, 209715200, -80933289984, 382730240, 131667591168},
                                {0.001739501953125, 213909504, -81872814080, 379584512, 131399155712},
                                {0.0017852783203125, 216006656, -80933289984, 380633088, 131667591168},
                                {0.001739501953125, 216006656, -81067507712, 383778816, 132070244352},
                                {0.0018157958984375, 210763776, -81872814080, 379584512, 131667591168},
                                {0.001861572265625, 216006656, -80933289984, 379584512, 131399155712},
                                {0.001800537109375, 216006656, -80933289984, 379584512, 131264937984},
                                {0.0018157958984375, 216006656, -82007031808, 379584512, 131264937984},
                                {0.00177001953125, 210763776, -82007031808, 385875968, 132204462080}},
                               {1, 1, 4, 2, 0, 0, 0, 0, 0, 0.125, 0.5});
    std::vector<double> const t = {0.0017440528200383771, 210182177.1659919, -81101379122.439941,
                                   382561845.20377868, 131684436307.95142};
    Solved const s = solve(p, t);
    ASSERT_EQ(MaxentStatus::converged, s.result.status) << s.result.message;
    EXPECT_LE(s.result.iterations, 20);
    expectMet(p, t, s, 1e-12);
}

TEST(Maxent, LambdaAndNormaliserRebuildTheWeights)
{
    std::mt19937_64 random(5);
    Problem const p = generated(random, 200, 3, Kind::uniform, true);
    std::vector<double> const t = interiorTargets(random, p);
    Solved const s = solve(p, t);
    ASSERT_EQ(MaxentStatus::converged, s.result.status);
    long double squares = 0.0L;
    for (std::size_t i = 0; i < p.rows; ++i) {
        double e = 0.0;
        double size = std::fabs(s.result.logNormaliser); // of the terms: what rounding scales with
        for (std::size_t k = 0; k < p.cols; ++k) {
            e += p.at(i, k) * s.result.lambda[k];
            size += std::fabs(p.at(i, k) * s.result.lambda[k]);
        }
        double const rebuilt = p.prior[i] * std::exp(e - s.result.logNormaliser);
        EXPECT_NEAR(s.p[i], rebuilt, (1e-14 + 1e-15 * size) * s.p[i]);
        squares += static_cast<long double>(s.p[i]) * s.p[i];
    }
    EXPECT_NEAR(static_cast<double>(1.0L / squares), s.result.effectiveSampleSize, 1e-9 * s.result.effectiveSampleSize);
}

// A zero prior weight gives its row weight 0; the other rows are solved as
// if it were not there.
TEST(Maxent, RowsWithoutPriorWeightGetNone)
{
    Problem const with = fromRows({{0.0}, {1.0}, {5.0}, {2.0}}, {1.0, 2.0, 0.0, 1.0});
    Problem const without = fromRows({{0.0}, {1.0}, {2.0}}, {1.0, 2.0, 1.0});
    Solved const a = solve(with, {1.5});
    Solved const b = solve(without, {1.5});
    ASSERT_EQ(MaxentStatus::converged, a.result.status);
    EXPECT_EQ(0.0, a.p[2]);
    EXPECT_NEAR(b.p[0], a.p[0], 1e-15);
    EXPECT_NEAR(b.p[1], a.p[1], 1e-15);
    EXPECT_NEAR(b.p[2], a.p[3], 1e-15);
    // A target beyond the rows with weight has none, whatever the others.
    EXPECT_EQ(MaxentStatus::infeasible, solve(with, {3.0}).result.status);
}

// --- one feature: against getLambdaGamma --------------------------------------

// Where getLambdaGamma's weights stand, these are the same weights; where it
// has only its fixed answers, the target is still met.
TEST(Maxent, OneFeatureAgreesWithGetLambdaGamma)
{
    std::mt19937_64 random(1000);
    std::uniform_real_distribution<double> uniform;
    Problem p;
    p.rows = 1000;
    p.cols = 1;
    for (std::size_t i = 0; i < p.rows; ++i)
        p.features.push_back(uniform(random));
    double const top = *std::max_element(p.features.begin(), p.features.end());
    int agreed = 0, beyondGamma = 0;
    for (int round = 0; round < 400; ++round) {
        double const target = round < 300 ? uniform(random) : top - std::pow(10.0, -1.0 - 3.0 * uniform(random));
        Solved const s = solve(p, {target});
        SCOPED_TRACE("target " + std::to_string(target));
        ASSERT_EQ(MaxentStatus::converged, s.result.status) << s.result.message;
        expectMet(p, {target}, s, 1e-12);
        double lambda = 0.0, gamma = 0.0;
        qel::getLambdaGamma(p.features.data(), p.rows, target, lambda, gamma);
        if (lambda == -1.7e308) {
            ++beyondGamma;
            continue;
        }
        ++agreed;
        for (std::size_t i = 0; i < p.rows; ++i)
            // Weights below exp(-500) times the largest count as 0 here.
            ASSERT_NEAR(gamma * std::exp(lambda * p.features[i]), s.p[i], 1e-5 * s.p[i] + 1e-217) << "row " << i;
    }
    EXPECT_GT(agreed, 250);
    EXPECT_GT(beyondGamma, 10); // the targets where gamma underflows
}

// A target at an end is the point mass there, split over ties by the prior.
TEST(Maxent, TargetAtAnEndIsThePointMass)
{
    Problem const p = fromRows({{0.5}, {2.0}, {1.0}, {2.0}, {2.0}}, {1.0, 1.0, 1.0, 3.0, 0.0});
    Solved const s = solve(p, {2.0});
    ASSERT_EQ(MaxentStatus::boundary, s.result.status) << s.result.message;
    std::vector<double> const expected = {0.0, 0.25, 0.0, 0.75, 0.0};
    for (std::size_t i = 0; i < p.rows; ++i)
        EXPECT_BITS_EQ(expected[i], s.p[i]);
    EXPECT_EQ(0.0, s.result.residual);
    Solved const low = solve(p, {0.5});
    ASSERT_EQ(MaxentStatus::boundary, low.result.status);
    EXPECT_EQ(1.0, low.p[0]);
}

// --- faces ------------------------------------------------------------------

// A die with mean 3 and variance 0: both constraints independent over the
// six faces, yet met only by the point mass at 3, a vertex of the hull.
TEST(Maxent, DiceMeanAndVarianceZeroIsThePointMass)
{
    Problem const dice = fromRows({{1, 1}, {2, 4}, {3, 9}, {4, 16}, {5, 25}, {6, 36}});
    Solved const s = solve(dice, {3.0, 9.0});
    ASSERT_EQ(MaxentStatus::boundary, s.result.status) << s.result.message;
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(i == 2 ? 1.0 : 0.0, s.p[i]) << "row " << i;
    EXPECT_LE(s.result.iterations, 40);
    // Just outside: a variance below what a mean of 3 allows.
    EXPECT_EQ(MaxentStatus::infeasible, solve(dice, {3.0, 9.0 - 1e-6 * 35}).result.status);
    // The classic case: mean 4.5, second moment of variance 1.
    Solved const inside = solve(dice, {4.5, 4.5 * 4.5 + 1.0});
    ASSERT_EQ(MaxentStatus::converged, inside.result.status) << inside.result.message;
    expectMet(dice, {4.5, 21.25}, inside, 1e-12);
}

// Rows of a box in K dimensions, turned and moved, so that its faces lie
// along no feature; targets made on a face, or just beyond it.
struct Box {
    Problem problem;
    std::vector<double> normal;     // outward, of the face x_0 = 1 of the box
    std::vector<std::size_t> face;  // rows on that face
};

Box turnedBox(std::mt19937_64& random, std::size_t n, std::size_t K)
{
    std::uniform_real_distribution<double> uniform;
    std::normal_distribution<double> normal;
    // A random rotation from Gram-Schmidt.
    std::vector<std::vector<double>> q(K, std::vector<double>(K));
    for (std::size_t a = 0; a < K; ++a) {
        for (double& v : q[a])
            v = normal(random);
        for (std::size_t b = 0; b < a; ++b) {
            double dot = 0.0;
            for (std::size_t j = 0; j < K; ++j)
                dot += q[a][j] * q[b][j];
            for (std::size_t j = 0; j < K; ++j)
                q[a][j] -= dot * q[b][j];
        }
        double len = 0.0;
        for (double v : q[a])
            len += v * v;
        for (double& v : q[a])
            v /= std::sqrt(len);
    }
    Box box;
    box.problem.rows = n;
    box.problem.cols = K;
    box.problem.features.resize(n * K);
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<double> x(K);
        for (double& v : x)
            v = uniform(random);
        if (i % 4 == 0) {
            x[0] = 1.0; // a quarter of the rows on the face
            box.face.push_back(i);
        }
        for (std::size_t k = 0; k < K; ++k) {
            double v = 5.0 * k;
            for (std::size_t j = 0; j < K; ++j)
                v += q[j][k] * x[j];
            box.problem.features[k * n + i] = v;
        }
    }
    box.normal = q[0];
    return box;
}

TEST(Maxent, TargetsOnATurnedFaceAreMetByTheFaceAlone)
{
    std::mt19937_64 random(31);
    for (std::size_t K : {2u, 3u, 5u}) {
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE("K " + std::to_string(K) + ", round " + std::to_string(round));
            Box const box = turnedBox(random, 400, K);
            Problem const& p = box.problem;
            // The mean of the face's rows under random weights.
            std::uniform_real_distribution<double> uniform(0.1, 1.0);
            std::vector<double> t(K, 0.0);
            double total = 0.0;
            for (std::size_t i : box.face) {
                double const w = uniform(random);
                total += w;
                for (std::size_t k = 0; k < K; ++k)
                    t[k] += w * p.at(i, k);
            }
            for (double& v : t)
                v /= total;
            Solved const s = solve(p, t);
            ASSERT_EQ(MaxentStatus::boundary, s.result.status) << s.result.message;
            expectMet(p, t, s, 1e-9);
            std::vector<bool> onFace(p.rows, false);
            for (std::size_t i : box.face)
                onFace[i] = true;
            for (std::size_t i = 0; i < p.rows; ++i) {
                if (onFace[i])
                    EXPECT_GT(s.p[i], 0.0) << "row " << i << " on the face";
                else
                    EXPECT_EQ(0.0, s.p[i]) << "row " << i << " off the face";
            }

            // 1e-6 of the range beyond the face: no weighting.
            std::vector<double> beyond(t);
            for (std::size_t k = 0; k < K; ++k)
                beyond[k] += 1e-6 * box.normal[k];
            Solved const out = solve(p, beyond);
            ASSERT_EQ(MaxentStatus::infeasible, out.result.status) << out.result.message;
            for (double w : out.p)
                ASSERT_TRUE(std::isnan(w));
            for (double l : out.result.lambda)
                ASSERT_TRUE(std::isnan(l));
            // And 1e-6 inside: an interior target.
            std::vector<double> inside(t);
            for (std::size_t k = 0; k < K; ++k)
                inside[k] -= 1e-3 * box.normal[k];
            Solved const in = solve(p, inside);
            ASSERT_EQ(MaxentStatus::converged, in.result.status) << in.result.message;
            expectMet(p, inside, in, 1e-12);
        }
    }
}

// A target on an edge of the face where the first feature is largest, in
// units of 2^-30 far from 0: Newton converges fast there, with a row off
// the edge left a weight near 1e-13 unless the face is sought at the end.
TEST(Maxent, AFaceOfAFaceHasNoWeightOffIt)
{
    double const u = std::ldexp(1.0, -30);
    Problem const p = fromRows({{-1001 * u, -997 * u, 1004 * u},
                                {-1000 * u, -997 * u, 1004 * u},
                                {-999 * u, -996 * u, 1004 * u},
                                {-999 * u, -997 * u, 1004 * u},
                                {-999 * u, -997 * u, 1006 * u},
                                {-1000 * u, -997 * u, 1006 * u}},
                               {2, 1, 0.125, 4, 0.125, 1});
    // 1/7 of row 2 and 6/7 of row 4.
    std::vector<double> const t = {-999 * u, (-996 - 6 * 997.0) / 7 * u, (1004 + 6 * 1006.0) / 7 * u};
    Solved const s = solve(p, t);
    ASSERT_EQ(MaxentStatus::boundary, s.result.status) << s.result.message;
    expectMet(p, t, s, 1e-9);
    for (std::size_t i : {0u, 1u, 3u, 5u})
        EXPECT_EQ(0.0, s.p[i]) << "row " << i;
    EXPECT_NEAR(1.0 / 7, s.p[2], 1e-13);
    EXPECT_NEAR(6.0 / 7, s.p[4], 1e-13);
}

// Targets far outside, or outside in one feature's values only.
TEST(Maxent, TargetsOutsideTheHullHaveNoWeighting)
{
    std::mt19937_64 random(8);
    std::normal_distribution<double> normal;
    for (int round = 0; round < 30; ++round) {
        std::size_t const K = 1 + round % 6;
        Problem const p = generated(random, 50 + round, K, Kind::uniform, round % 2 == 0);
        std::vector<double> t = interiorTargets(random, p);
        // A random direction, far enough along it to leave the hull.
        for (std::size_t k = 0; k < K; ++k) {
            double lo = INFINITY, hi = -INFINITY;
            for (std::size_t i = 0; i < p.rows; ++i)
                lo = std::min(lo, p.at(i, k)), hi = std::max(hi, p.at(i, k));
            t[k] += normal(random) * (hi - lo) * (round < 15 ? 0.5 : 3.0);
        }
        Solved const s = solve(p, t);
        // Either met (still inside) or refused, never anything else.
        if (s.result.status == MaxentStatus::converged)
            expectMet(p, t, s, 1e-12);
        else
            ASSERT_EQ(MaxentStatus::infeasible, s.result.status) << s.result.message;
    }
}

// --- dependent constraints ----------------------------------------------------

// A target at the least value of feature 2 and 1e-6 of the range beyond the
// face of rows 8 and 11: the face where feature 2 is least has no
// weighting that reaches it, and its certificate with feature 2's normal
// does not separate the rows off it (feature 4 is feature 2 but in row 11).
// A separating direction sought by itself decides it.
TEST(Maxent, ATargetBeyondAFaceAtAnEndOfAFeatureHasNoWeighting)
{
    Problem const p = fromRows({{0.00010967254638671875, 7.6647847890853882e-07, 502, 7.6647847890853882e-07, 46707769344},
                                {0.00010967254638671875, 7.6647847890853882e-07, 502, 7.6647847890853882e-07, 46372225024},
                                {0.0001087188720703125, 7.6461583375930786e-07, 502, 7.6461583375930786e-07, 46640660480},
                                {0.0001087188720703125, 7.6461583375930786e-07, 502, 7.6461583375930786e-07, 46640660480},
                                {0.00011157989501953125, 7.6461583375930786e-07, 502, 7.6461583375930786e-07, 46640660480},
                                {0.0001087188720703125, 7.6461583375930786e-07, 505, 7.6461583375930786e-07, 46640660480},
                                {0.00011348724365234375, 7.6461583375930786e-07, 505, 7.6461583375930786e-07, 46640660480},
                                {0.0001163482666015625, 7.6461583375930786e-07, 503, 7.6461583375930786e-07, 46506442752},
                                {0.0001125335693359375, 7.6461583375930786e-07, 505, 7.6461583375930786e-07, 46640660480},
                                {0.00011348724365234375, 7.6461583375930786e-07, 505, 7.6461583375930786e-07, 46640660480},
                                {0.0001125335693359375, 7.6461583375930786e-07, 507, 7.6554715633392334e-07, 46774878208}},
                               {2, 2, 0.25, 1, 0.125, 8, 0, 0.5, 8, 0.25, 8});
    std::vector<double> const t = {0.0001127579709221335, 7.6461583375930786e-07, 506.76471088235292,
                                   7.6549237265306366e-07, 46759087887.058823};
    Solved const s = solve(p, t);
    ASSERT_EQ(MaxentStatus::infeasible, s.result.status) << s.result.message;
    for (double w : s.p)
        ASSERT_TRUE(std::isnan(w));
}

TEST(Maxent, DependentConstraintsAreDroppedAndReported)
{
    std::mt19937_64 random(12);
    Problem base = generated(random, 200, 3, Kind::normal, true);
    std::vector<double> t = interiorTargets(random, base);
    // Columns: 0, 1, 2, a copy of 1, a constant, 2 * col0 - 3 * col2 + 7.
    Problem p = base;
    p.cols = 6;
    std::vector<double> extra;
    for (std::size_t i = 0; i < p.rows; ++i)
        extra.push_back(base.at(i, 1));
    for (std::size_t i = 0; i < p.rows; ++i)
        extra.push_back(4.25);
    for (std::size_t i = 0; i < p.rows; ++i)
        extra.push_back(2.0 * base.at(i, 0) - 3.0 * base.at(i, 2) + 7.0);
    p.features.insert(p.features.end(), extra.begin(), extra.end());
    std::vector<double> targets = {t[0], t[1], t[2], t[1], 4.25, 2.0 * t[0] - 3.0 * t[2] + 7.0};
    Solved const s = solve(p, targets);
    ASSERT_EQ(MaxentStatus::converged, s.result.status) << s.result.message;
    EXPECT_EQ((std::vector<std::size_t>{3, 4, 5}), s.result.dropped);
    expectMet(p, targets, s, 1e-12);
    Solved const three = solve(base, t);
    for (std::size_t i = 0; i < p.rows; ++i)
        EXPECT_NEAR(three.p[i], s.p[i], 1e-12 * three.p[i]);

    // A dropped constraint whose target contradicts the rest.
    for (std::size_t k : {3u, 4u, 5u}) {
        std::vector<double> wrong(targets);
        wrong[k] += 1e-3;
        Solved const bad = solve(p, wrong);
        EXPECT_EQ(MaxentStatus::infeasible, bad.result.status) << "column " << k << ": " << bad.result.message;
    }
}

// Three rows with weight in four varying features: two of them must be
// combinations of the others, but the first two columns are nearly
// parallel over the rows, so rounding of the covariance leaves the third a
// share of 1e-12 of its own. The rows decide: both are dropped, and the
// targets, a mean of the rows, are met.
TEST(Maxent, CombinationsOfNearlyParallelColumnsAreDropped)
{
    Problem const p = fromRows({{0.0001163482666015625, 7.6647847890853882e-07, -0.03265380859375, 123480309760, 51.875},
                                {0.0001125335693359375, 7.5995922088623047e-07, -0.03253173828125, 123077656576, 51.875},
                                {0.00011348724365234375, 7.6182186603546143e-07, -0.032958984375, 123211874304, 51.875},
                                {0.0001087188720703125, 7.6647847890853882e-07, -0.03289794921875, 122943438848, 51.875}},
                               {4, 4, 0.25, 0});
    std::vector<double> const t = {0.00011570478393132299, 7.6537958272188177e-07, -0.032634589911332182,
                                   123412504264.19377, 51.875};
    Solved const s = solve(p, t);
    ASSERT_EQ(MaxentStatus::converged, s.result.status) << s.result.message;
    EXPECT_EQ((std::vector<std::size_t>{2, 3, 4}), s.result.dropped);
    EXPECT_LE(s.result.iterations, 20);
    expectMet(p, t, s, 1e-12);
}

// --- the iteration limit, many target sets, threads ---------------------------

TEST(Maxent, IterationLimitIsReported)
{
    std::mt19937_64 random(3);
    Problem const p = generated(random, 500, 4, Kind::skewed, false);
    std::vector<double> const t = interiorTargets(random, p);
    qel::MaxentOptions options;
    options.maxIterations = 1;
    Solved const s = solve(p, t, options);
    EXPECT_EQ(MaxentStatus::iterationLimit, s.result.status);
    EXPECT_EQ(1, s.result.iterations);
    EXPECT_GT(s.result.residual, 1e-12);
    EXPECT_NE(std::string::npos, s.result.message.find("iteration limit"));
}

// QEL_NUM_THREADS for the life of one object.
class ThreadsSetTo {
public:
    explicit ThreadsSetTo(char const* value) { setenv("QEL_NUM_THREADS", value, 1); }
    ~ThreadsSetTo() { unsetenv("QEL_NUM_THREADS"); }
};

void expectSameBits(Solved const& a, qel::MaxentResult const& r, double const* p, std::size_t n)
{
    ASSERT_EQ(a.result.status, r.status);
    EXPECT_EQ(a.result.iterations, r.iterations);
    EXPECT_BITS_EQ(a.result.logNormaliser, r.logNormaliser);
    EXPECT_BITS_EQ(a.result.residual, r.residual);
    for (std::size_t k = 0; k < a.result.lambda.size(); ++k)
        EXPECT_BITS_EQ(a.result.lambda[k], r.lambda[k]);
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_TRUE(testing_bits::sameBits(a.p[i], p[i])) << "row " << i;
}

// Each set of many has the bits of its own call, at any thread count, over
// few rows (the sets share the threads) and many (the rows do).
TEST(Maxent, ManySetsHaveTheBitsOfSingleCallsAtAnyThreadCount)
{
    std::mt19937_64 random(21);
    for (std::size_t n : {40u, 70000u}) {
        Problem const p = generated(random, n, 3, Kind::skewed, true);
        std::size_t const sets = n < 1000 ? 600 : 3;
        std::vector<double> targets(sets * p.cols);
        std::vector<Solved> single;
        {
            ThreadsSetTo one("1");
            for (std::size_t s = 0; s < sets; ++s) {
                std::vector<double> t = interiorTargets(random, p);
                if (s % 5 == 4)
                    t[0] = 1e9; // a refused set among them
                for (std::size_t k = 0; k < p.cols; ++k)
                    targets[k * sets + s] = t[k];
                single.push_back(solve(p, t));
            }
        }
        for (char const* threads : {"1", "2", "3", "8"}) {
            SCOPED_TRACE(std::string(threads) + " threads, " + std::to_string(n) + " rows");
            ThreadsSetTo set(threads);
            std::vector<double> weights(n * sets);
            std::vector<qel::MaxentResult> results(sets);
            qel::maxentWeightsMany(p.view(), targets.data(), sets, weights.data(), results.data());
            for (std::size_t s = 0; s < sets; ++s)
                expectSameBits(single[s], results[s], weights.data() + s * n, n);
            std::vector<double> t(p.cols);
            for (std::size_t k = 0; k < p.cols; ++k)
                t[k] = targets[k * sets];
            Solved const again = solve(p, t);
            expectSameBits(single[0], again.result, again.p.data(), n);
        }
    }
}


// Replicate priors: each column, against the one target set or paired with
// its own, has the bits of its own call at any thread count; columns that
// zero rows out and one under which the targets cannot be met among them.
TEST(Maxent, PriorColumnsHaveTheBitsOfSingleCallsAtAnyThreadCount)
{
    std::mt19937_64 random(34);
    for (std::size_t n : {30u, 40000u}) {
        Problem const base = generated(random, n, 2, Kind::skewed, true);
        std::size_t const columns = n < 1000 ? 300 : 3;
        std::vector<double> priors(n * columns);
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        for (std::size_t j = 0; j < columns; ++j)
            for (std::size_t i = 0; i < n; ++i)
                priors[j * n + i] = uniform(random) < 0.2 ? 0.0 : base.prior[i] * uniform(random);
        std::vector<double> const shared = interiorTargets(random, base);
        std::vector<double> targets(columns * base.cols);
        for (std::size_t j = 0; j < columns; ++j) {
            std::vector<double> t = interiorTargets(random, base);
            if (j % 7 == 6)
                t[1] = 1e9; // a refused solve among them
            for (std::size_t k = 0; k < base.cols; ++k)
                targets[k * columns + j] = t[k];
        }
        for (std::size_t sets : {std::size_t{1}, columns}) {
            std::vector<Solved> single;
            {
                ThreadsSetTo one("1");
                for (std::size_t j = 0; j < columns; ++j) {
                    Problem p = base;
                    p.prior.assign(priors.begin() + j * n, priors.begin() + (j + 1) * n);
                    std::vector<double> t(shared);
                    if (sets > 1)
                        for (std::size_t k = 0; k < base.cols; ++k)
                            t[k] = targets[k * columns + j];
                    single.push_back(solve(p, t));
                }
            }
            qel::MaxentProblemView view = base.view();
            view.prior = priors.data();
            view.priorColumns = columns;
            for (char const* threads : {"1", "2", "3", "8"}) {
                SCOPED_TRACE(std::string(threads) + " threads, " + std::to_string(n) + " rows, " +
                             std::to_string(sets) + " target sets");
                ThreadsSetTo set(threads);
                std::vector<double> weights(n * columns);
                std::vector<qel::MaxentResult> results(columns);
                qel::maxentWeightsMany(view, sets == 1 ? shared.data() : targets.data(), sets, weights.data(),
                                       results.data());
                for (std::size_t j = 0; j < columns; ++j)
                    expectSameBits(single[j], results[j], weights.data() + j * n, n);
            }
        }
    }
}

// Target sets and prior columns pair one to many or one to one.
TEST(Maxent, SolveCountPairsSetsWithPriorColumns)
{
    struct Case {
        std::size_t sets, priors, solves;
    };
    for (Case c : {Case{1, 1, 1}, Case{4, 1, 4}, Case{1, 4, 4}, Case{4, 4, 4}, Case{2, 3, 0}, Case{0, 1, 0},
                   Case{1, 0, 0}})
        EXPECT_EQ(c.solves, qel::maxentSolveCount(c.sets, c.priors)) << c.sets << " sets, " << c.priors << " priors";
    Problem const p = fromRows({{0.0}, {1.0}, {2.0}}, {1, 1, 1, 2, 2, 2, 3, 3, 3});
    qel::MaxentProblemView view = p.view();
    view.priorColumns = 3;
    std::vector<double> const t = {0.5, 1.0};
    std::vector<double> weights(6);
    std::vector<qel::MaxentResult> results(3);
    EXPECT_THROW(qel::maxentWeightsMany(view, t.data(), 2, weights.data(), results.data()), std::invalid_argument);
}

// --- faces of faces -------------------------------------------------------------

// Integer points x of a polytope seen through an integer map, f = M x, each
// feature then in units and an offset of its own; the face is the points
// that maximise c . x, nested in faces the search meets first (an end of a
// feature, a larger face). Targets: a mean of the face's rows under
// positive weights; that moved 1e-6 of the units along M d for a direction
// d of x with c . d > 0 (outside); and pulled 1e-3 of the way to the rows'
// centroid (inside).
struct NestedFace {
    char const* name;
    std::vector<std::vector<int>> points;
    std::vector<std::vector<int>> map; // K x dims
    std::vector<int> exposing;         // c
    std::vector<int> outward;          // d
};

std::vector<std::vector<int>> cubePoints(int side, bool simplex)
{
    std::vector<std::vector<int>> points;
    for (int a = 0; a <= side; ++a)
        for (int b = 0; b <= side; ++b)
            for (int c = 0; c <= side; ++c)
                if (!simplex || a + b + c <= side)
                    points.push_back({a, b, c});
    return points;
}

int dot(std::vector<int> const& a, std::vector<int> const& b)
{
    int s = 0;
    for (std::size_t j = 0; j < a.size(); ++j)
        s += a[j] * b[j];
    return s;
}

enum class Variant { plain, prior, duplicates, units };

struct FaceProblem {
    Problem problem;
    std::vector<bool> onFace;  // the rows that carry the face target's weight
    std::vector<double> unit;  // per feature
};

// The rows of the case: with a prior of powers of two; with every face row
// and every third other duplicated (the other's copy without prior weight);
// in units from 2^-30 to 2^20 with offsets of hundreds of them.
FaceProblem faceProblem(NestedFace const& c, Variant variant)
{
    std::size_t const K = c.map.size();
    std::vector<double> const units = variant == Variant::units ? std::vector<double>{0x1p-30, 0x1p20, 0x1p3}
                                                                : std::vector<double>{1.0, 1.0, 1.0};
    std::vector<double> const offsets = variant == Variant::units ? std::vector<double>{-1000, 377, 999}
                                                                  : std::vector<double>{0, 0, 0};
    int best = -1000;
    for (auto const& x : c.points)
        best = std::max(best, dot(c.exposing, x));
    std::vector<std::vector<double>> rows;
    FaceProblem out;
    std::vector<double> prior;
    for (std::size_t i = 0; i < c.points.size(); ++i) {
        auto const& x = c.points[i];
        bool const face = dot(c.exposing, x) == best;
        int const copies = variant >= Variant::duplicates && (face || i % 3 == 0) ? 2 : 1;
        for (int copy = 0; copy < copies; ++copy) {
            std::vector<double> f(K);
            for (std::size_t k = 0; k < K; ++k)
                f[k] = units[k] * (offsets[k] + dot(c.map[k], x));
            rows.push_back(f);
            out.onFace.push_back(face && !(copy == 1 && !face));
            prior.push_back(std::ldexp(1.0, static_cast<int>((3 * i + copy) % 7) - 3));
            if (copy == 1 && !face)
                prior.back() = 0.0;
        }
    }
    out.problem = fromRows(rows, variant == Variant::plain ? std::vector<double>{} : prior);
    out.unit.assign(units.begin(), units.begin() + K);
    return out;
}

void PrintTo(NestedFace const& c, std::ostream* os) { *os << c.name; }

class NestedFaces : public ::testing::TestWithParam<NestedFace> {};

TEST_P(NestedFaces, TargetsOnThemBeyondThemAndInside)
{
    NestedFace const& c = GetParam();
    for (Variant variant : {Variant::plain, Variant::prior, Variant::duplicates, Variant::units}) {
        SCOPED_TRACE("variant " + std::to_string(static_cast<int>(variant)));
        FaceProblem const fp = faceProblem(c, variant);
        Problem const& p = fp.problem;
        std::size_t const K = p.cols;

        // On the face: weight on its rows alone, in proportion to the prior
        // where the face is one point.
        std::vector<long double> mean(K, 0.0L), centroid(K, 0.0L);
        long double total = 0.0L, faceTotal = 0.0L;
        std::size_t carrying = 0, face = 0;
        for (std::size_t i = 0; i < p.rows; ++i) {
            double const q = p.prior.empty() ? 1.0 : p.prior[i];
            if (q > 0.0)
                ++carrying;
            for (std::size_t k = 0; k < K; ++k)
                centroid[k] += q > 0.0 ? static_cast<long double>(p.at(i, k)) : 0.0L;
            if (!fp.onFace[i] || !(q > 0.0))
                continue;
            double const w = (face++ % 3 == 0 ? 1.0 / 16 : 1.0) * q; // a row of small share among them
            total += w;
            faceTotal += q;
            for (std::size_t k = 0; k < K; ++k)
                mean[k] += w * static_cast<long double>(p.at(i, k));
        }
        std::vector<double> t(K), beyond(K), inside(K);
        for (std::size_t k = 0; k < K; ++k) {
            t[k] = static_cast<double>(mean[k] / total);
            beyond[k] = t[k] + 1e-6 * fp.unit[k] * dot(c.map[k], c.outward);
            inside[k] = static_cast<double>(t[k] + 1e-3L * (centroid[k] / carrying - t[k]));
        }
        Solved const on = solve(p, t);
        ASSERT_EQ(MaxentStatus::boundary, on.result.status) << on.result.message;
        expectMet(p, t, on, 1e-9);
        std::size_t first = p.rows; // the face's first row
        bool point = true;          // whether all its rows are one point
        for (std::size_t i = 0; i < p.rows; ++i) {
            if (!fp.onFace[i])
                continue;
            first = std::min(first, i);
            for (std::size_t k = 0; k < K; ++k)
                point = point && p.at(i, k) == p.at(first, k);
        }
        for (std::size_t i = 0; i < p.rows; ++i) {
            bool const carries = p.carries(i);
            if (fp.onFace[i] && carries && point)
                EXPECT_NEAR(static_cast<double>((p.prior.empty() ? 1.0L : p.prior[i]) / faceTotal), on.p[i], 1e-15)
                    << "row " << i << " of the point";
            else if (fp.onFace[i] && carries)
                EXPECT_GT(on.p[i], 0.0) << "row " << i << " on the face";
            else
                EXPECT_EQ(0.0, on.p[i]) << "row " << i << " off the face";
        }

        // 1e-6 beyond: no weighting.
        Solved const out = solve(p, beyond);
        ASSERT_EQ(MaxentStatus::infeasible, out.result.status) << out.result.message;
        for (double w : out.p)
            ASSERT_TRUE(std::isnan(w));

        // Inside: every row with prior weight weighted.
        Solved const in = solve(p, inside);
        ASSERT_EQ(MaxentStatus::converged, in.result.status) << in.result.message;
        expectMet(p, inside, in, 1e-12);
        for (std::size_t i = 0; i < p.rows; ++i) {
            if (p.carries(i)) {
                EXPECT_GT(in.p[i], 0.0) << "row " << i;
            }
        }

        // The three as one call's target sets, each with its own call's bits.
        std::vector<std::vector<double> const*> const sets = {&t, &beyond, &inside};
        std::vector<Solved const*> const single = {&on, &out, &in};
        std::vector<double> targets(3 * K), weights(3 * p.rows);
        for (std::size_t s = 0; s < 3; ++s)
            for (std::size_t k = 0; k < K; ++k)
                targets[k * 3 + s] = (*sets[s])[k];
        std::vector<qel::MaxentResult> results(3);
        qel::maxentWeightsMany(p.view(), targets.data(), 3, weights.data(), results.data());
        for (std::size_t s = 0; s < 3; ++s)
            expectSameBits(*single[s], results[s], weights.data() + s * p.rows, p.rows);
    }
}

INSTANTIATE_TEST_SUITE_P(Maxent, NestedFaces, ::testing::Values(
    // The end face x0 = 2 of a box, and in it the edge x1 = 2, along no feature.
    NestedFace{"EdgeInsideAnEndFaceOfABox", cubePoints(2, false), {{1, 0, 0}, {0, 1, 1}, {0, 1, -1}}, {2, 1, 0}, {0, 1, 0}},
    // The vertex (3, 0, 0) of the face x0 + x1 + x2 = 3 of a simplex, at no feature's end.
    NestedFace{"VertexOfAFaceOfASimplex", cubePoints(3, true), {{1, 2, 0}, {0, -1, 1}, {1, 1, 3}}, {2, 1, 1}, {1, 0, 0}},
    // The edge x0 = x1 = 2 of a cube, turned so that no feature ends there.
    NestedFace{"PointOnAnEdgeOfATurnedCube", cubePoints(2, false), {{1, -1, 0}, {1, 1, -1}, {0, 1, 1}}, {1, 1, 0}, {1, 1, 0}}),
    [](auto const& info) { return std::string(info.param.name); });


// Faces of faces the fuzzer found on small grids, each feature far from 0
// in its units (the targets rounded coarsely beside the grid): an edge with
// a row of small share inside an end face, a face within the rounding of
// its target, a target beyond a face with rows near that face.
// The rows and their prior, shared by the targets found on them.
struct FoundProblem {
    std::vector<std::vector<double>> rows;
    std::vector<double> prior;
};

struct FoundFace {
    char const* name;
    MaxentStatus status;
    char const* weighed; // per row, 1 where the target's weight lies
    FoundProblem const* problem;
    std::vector<double> target;
};

void PrintTo(FoundFace const& c, std::ostream* os) { *os << c.name; }

class FoundFaces : public ::testing::TestWithParam<FoundFace> {};

TEST_P(FoundFaces, HaveTheirVerdicts)
{
    FoundFace const& c = GetParam();
    Problem const p = fromRows(c.problem->rows, c.problem->prior);
    Solved const s = solve(p, c.target);
    ASSERT_EQ(c.status, s.result.status) << s.result.message;
    if (c.status == MaxentStatus::infeasible) {
        for (double w : s.p)
            ASSERT_TRUE(std::isnan(w));
        return;
    }
    expectMet(p, c.target, s, 1e-9);
    for (std::size_t i = 0; i < p.rows; ++i) {
        if (c.weighed[i] == '1')
            EXPECT_GT(s.p[i], 0.0) << "row " << i << " on the face";
        else
            EXPECT_EQ(0.0, s.p[i]) << "row " << i << " off the face";
    }
}

FoundProblem const edgeOfAnEndFace = {
    {{-0.0009613037109375, 0.0009555816650390625, 5.375, -716800, 65011712},
     {-0.0009613037109375, 0.0009555816650390625, 5.375, -716800, 65011712},
     {-0.0009613037109375, 0.0009632110595703125, 5.5, -716800, 65011712},
     {-0.0009613037109375, 0.0009632110595703125, 5.5, -716800, 65011712},
     {-0.0009613037109375, 0.0009632110595703125, 5.5, -722944, 65011712},
     {-0.0009613037109375, 0.0009632110595703125, 5.5, -722944, 65011712},
     {-0.0009765625, 0.0009613037109375, 5.5, -722944, 65011712},
     {-0.0010223388671875, 0.0009555816650390625, 5.5, -716800, 65011712},
     {-0.0010223388671875, 0.0009593963623046875, 5.5, -716800, 65011712},
     {-0.0010223388671875, 0.0009593963623046875, 5.5, -716800, 65011712}},
    {0.25, 0.125, 0.5, 8, 8, 0, 0.125, 0.25, 0.25, 0.125}};
FoundProblem const edgeOfAnEndFace2 = {
    {{-1.8589198589324951e-06, -3.5, -3.1143426895141602e-06, 5.375, -0.0009918212890625},
     {-1.8589198589324951e-06, -3.375, -3.1106173992156982e-06, 5.375, -0.001007080078125},
     {-1.8663704395294189e-06, -3.375, -3.1180679798126221e-06, 5.375, -0.0010223388671875},
     {-1.8589198589324951e-06, -3.375, -3.1180679798126221e-06, 5.375, -0.0009918212890625},
     {-1.8589198589324951e-06, -3.375, -3.1180679798126221e-06, 5.5, -0.001007080078125},
     {-1.8607825040817261e-06, -3.375, -3.1180679798126221e-06, 5.5, -0.0010223388671875},
     {-1.8663704395294189e-06, -3.375, -3.1180679798126221e-06, 5.5, -0.0009765625},
     {-1.862645149230957e-06, -3.375, -3.1180679798126221e-06, 5.5, -0.0010223388671875},
     {-1.862645149230957e-06, -3.375, -3.1180679798126221e-06, 5.5, -0.0009765625},
     {-1.862645149230957e-06, -3.375, -3.1180679798126221e-06, 5.5, -0.0010223388671875}},
    {0, 0.125, 0, 2, 4, 0.125, 0.125, 8, 0.125, 0.125}};
FoundProblem const edgeOfAnEndFaceUndecided = {
    {{-0.0009613037109375, 5.375, 5.375, -716800, 65011712},
     {-0.0009613037109375, 5.375, 5.375, -716800, 65011712},
     {-0.0009613037109375, 5.875, 5.5, -716800, 65011712},
     {-0.0009613037109375, 5.875, 5.5, -716800, 65011712},
     {-0.0009613037109375, 5.875, 5.5, -722944, 65011712},
     {-0.0009613037109375, 5.875, 5.5, -722944, 65011712},
     {-0.0009765625, 5.75, 5.5, -722944, 65011712},
     {-0.0010223388671875, 5.375, 5.5, -716800, 65011712},
     {-0.0009918212890625, 5.625, 5.5, -716800, 65011712},
     {-0.0009918212890625, 5.625, 5.5, -716800, 65011712}},
    {0.25, 0.125, 0.5, 8, 8, 0, 0.125, 0.25, 0.25, 0.125}};
FoundProblem const faceMetAsInside = {
    {{-0.0009613037109375, 5.375, 5.375, -0.0030059814453125, 65011712},
     {-0.0009613037109375, 5.375, 5.375, -0.0030059814453125, 65011712},
     {-0.0009613037109375, 5.875, 5.5, -0.0030059814453125, 65011712},
     {-0.0009613037109375, 5.875, 5.5, -0.0030059814453125, 65011712},
     {-0.0009613037109375, 5.875, 5.5, -0.0030517578125, 65011712},
     {-0.0009613037109375, 5.875, 5.5, -0.0030517578125, 65011712},
     {-0.0009765625, 5.75, 5.5, -0.0030517578125, 65011712},
     {-0.0010223388671875, 5.375, 5.5, -0.0030059814453125, 65011712},
     {-0.0009918212890625, 5.625, 5.5, -0.0030059814453125, 65011712},
     {-0.0009918212890625, 5.625, 5.75, -0.0030059814453125, 65011712}},
    {0.25, 0.125, 0.5, 8, 8, 0, 0.125, 0.25, 0.25, 0.125}};
FoundProblem const faceWithinRounding = {
    {{-7.0035457611083984e-07, -394264576, -402653184, -4907335680},
     {-7.0035457611083984e-07, -394264576, -394264576, -4907335680},
     {-7.0035457611083984e-07, -394264576, -394264576, -4915724288},
     {-7.0035457611083984e-07, -394264576, -394264576, -4915724288},
     {-7.0035457611083984e-07, -394264576, -394264576, -4907335680}},
    {0.125, 0.125, 1, 2, 0}};
FoundProblem const faceRowOfSmallShare = {
    {{11010048, -9.3225389719009399e-07, 93.875, -8.125, -0.0152740478515625},
     {11010048, -9.3225389719009399e-07, 94, -7.875, -0.0152740478515625},
     {11010048, -9.3225389719009399e-07, 93.875, -8, -0.0152740478515625},
     {11010048, -9.3225389719009399e-07, 93.75, -8, -0.0152435302734375},
     {11010048, -9.3132257461547852e-07, 93.75, -8, -0.0152740478515625},
     {11010048, -9.3039125204086304e-07, 93.875, -8, -0.0152740478515625},
     {11010048, -9.3225389719009399e-07, 93.875, -8, -0.0152587890625},
     {11010048, -9.3132257461547852e-07, 93.875, -8, -0.0152740478515625},
     {11010048, -9.3225389719009399e-07, 93.75, -8, -0.0152740478515625},
     {10878976, -9.3039125204086304e-07, 93.875, -8, -0.0152587890625}},
    {0.125, 0.25, 0.5, 0.25, 0, 8, 8, 0, 0.125, 0.125}};
FoundProblem const beyondWithARowNearTheFace = {
    {{487587840, 0.000308990478515625, 310378496, -5920, -2646016},
     {484442112, 0.00030755996704101562, 308281344, -5896, -2650112},
     {485490688, 0.00030994415283203125, 307232768, -5912, -2646016},
     {485490688, 0.00030851364135742188, 307232768, -5896, -2617344},
     {485490688, 0.00030851364135742188, 306184192, -5936, -2637824},
     {485490688, 0.00031042098999023438, 310378496, -5928, -2625536},
     {485490688, 0.00030803680419921875, 307232768, -5904, -2633728},
     {485490688, 0.00030994415283203125, 312475648, -5936, -2625536},
     {485490688, 0.000308990478515625, 309329920, -5896, -2646016},
     {485490688, 0.00030803680419921875, 309329920, -5904, -2641920},
     {483393536, 0.0003108978271484375, 313524224, -5936, -2629632},
     {483393536, 0.00030946731567382812, 308281344, -5912, -2646016},
     {481296384, 0.00031042098999023438, 312475648, -5912, -2625536},
     {487587840, 0.0003108978271484375, 310378496, -5912, -2629632},
     {484442112, 0.00031042098999023438, 308281344, -5912, -2650112},
     {489684992, 0.0003108978271484375, 314572800, -5912, -2633728},
     {485490688, 0.0003108978271484375, 311427072, -5896, -2641920},
     {482344960, 0.00030994415283203125, 313524224, -5944, -2646016},
     {482344960, 0.00030803680419921875, 314572800, -5928, -2646016},
     {486539264, 0.00031042098999023438, 313524224, -5888, -2650112},
     {482344960, 0.00030946731567382812, 314572800, -5904, -2633728},
     {489684992, 0.00030755996704101562, 314572800, -5936, -2646016},
     {486539264, 0.0003108978271484375, 312475648, -5880, -2629632},
     {481296384, 0.00030755996704101562, 308281344, -5936, -2637824},
     {485490688, 0.00030994415283203125, 308281344, -5904, -2637824},
     {483393536, 0.00030803680419921875, 307232768, -5904, -2621440}},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};

INSTANTIATE_TEST_SUITE_P(Maxent, FoundFaces, ::testing::Values(
    FoundFace{"EdgeOfAnEndFaceOn1", MaxentStatus::boundary, "0000001100", &edgeOfAnEndFace,
        {-0.0010209517045454545, 0.00095575506036931813, 5.5, -716986.18181818177, 65011712}},
    FoundFace{"EdgeOfAnEndFaceOn2", MaxentStatus::boundary, "0000000100", &edgeOfAnEndFace,
        {-0.0010223388671875, 0.0009555816650390625, 5.5, -716800, 65011712}},
    FoundFace{"EdgeOfAnEndFace2On1", MaxentStatus::boundary, "0100001000", &edgeOfAnEndFace2,
        {-1.8633902072906494e-06, -3.375, -3.1150877475738527e-06, 5.4500000000000002, -0.00098876953124999996}},
    FoundFace{"EdgeOfAnEndFace2Beyond2", MaxentStatus::infeasible, "0100000000", &edgeOfAnEndFace2,
        {-1.8589198589324951e-06, -3.3749956249999999, -3.1106173917651177e-06, 5.375, -0.0010070801239013673}},
    FoundFace{"EdgeOfAnEndFace2On3", MaxentStatus::boundary, "0000000101", &edgeOfAnEndFace2,
        {-1.862645149230957e-06, -3.375, -3.1180679798126221e-06, 5.5, -0.0010223388671875}},
    FoundFace{"EdgeOfAnEndFace2On4", MaxentStatus::boundary, "0000001000", &edgeOfAnEndFace2,
        {-1.8663704395294189e-06, -3.375, -3.1180679798126221e-06, 5.5, -0.0009765625}},
    FoundFace{"EdgeOfAnEndFaceUndecidedOn1", MaxentStatus::boundary, "0000001100", &edgeOfAnEndFaceUndecided,
        {-0.0010209517045454545, 5.3863636363636367, 5.5, -716986.18181818177, 65011712}},
    FoundFace{"EdgeOfAnEndFaceUndecidedOn2", MaxentStatus::boundary, "0000000100", &edgeOfAnEndFaceUndecided,
        {-0.0010223388671875, 5.375, 5.5, -716800, 65011712}},
    FoundFace{"FaceMetAsInsideOn1", MaxentStatus::boundary, "0000001100", &faceMetAsInside,
        {-0.0010209517045454545, 5.3863636363636367, 5.5, -0.0030073686079545455, 65011712}},
    FoundFace{"FaceMetAsInsideOn2", MaxentStatus::boundary, "0000000100", &faceMetAsInside,
        {-0.0010223388671875, 5.375, 5.5, -0.0030059814453125, 65011712}},
    FoundFace{"FaceWithinRoundingOn1", MaxentStatus::boundary, "10000", &faceWithinRounding,
        {-7.0035457611083984e-07, -394264576, -402653184, -4907335680}},
    FoundFace{"FaceWithinRoundingOn2", MaxentStatus::boundary, "10110", &faceWithinRounding,
        {-7.0035457611083984e-07, -394264576, -394333903.33884299, -4915654960.6611567}},
    FoundFace{"FaceRowOfSmallShareOn1", MaxentStatus::boundary, "0100010001", &faceRowOfSmallShare,
        {11009668.08115942, -9.3040564929805519e-07, 93.875966183574874, -7.9990338164251211, -0.015274003623188405}},
    FoundFace{"BeyondWithARowNearTheFaceOn1", MaxentStatus::boundary, "00000000000000100000000000", &beyondWithARowNearTheFace,
        {484442112, 0.00031042098999023438, 308281344, -5912, -2650112}},
    FoundFace{"BeyondWithARowNearTheFaceBeyond2", MaxentStatus::infeasible, "00000000001000000000000100", &beyondWithARowNearTheFace,
        {481595968.75424916, 0.00030803680753707885, 309030318.46853489, -5936.0000639999998, -2636653.6815177142}}),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Interior targets that the weights in double reach only with a row's
// weight at 0: a row far off its companions leaves them crowding about the
// target within the plane's thickness, yet on no face of the hull; the
// verdict is met, with the vanished weight counted and said.
TEST(Maxent, AnOutliersVanishedWeightIsNoFace)
{
    Problem p = fromRows({{1.0}, {2.0}, {3.0}, {4.0}, {5.0}, {6.0}, {1e20}}, {});
    Solved const s = solve(p, {3.0});
    ASSERT_EQ(MaxentStatus::converged, s.result.status) << s.result.message;
    EXPECT_EQ(1u, s.result.zeroWeights);
    EXPECT_EQ(0.0, s.p[6]);
    EXPECT_NE(std::string::npos, s.result.message.find("1 weight is 0 where the prior is positive"));
    long double mean = 0.0L;
    for (std::size_t i = 0; i < 6; ++i)
        mean += static_cast<long double>(s.p[i]) * (i + 1);
    EXPECT_NEAR(3.0, static_cast<double>(mean), 1e-12);
    // The rows of a true face keep their verdict: the dice's top two faces.
    Solved const face = solve(fromRows({{1.0}, {2.0}, {3.0}, {4.0}, {5.0}, {6.0}}, {}), {6.0});
    EXPECT_EQ(MaxentStatus::boundary, face.result.status) << face.result.message;
    EXPECT_EQ(5u, face.result.zeroWeights);
}

// Two rows, one of them forty times as likely: Newton's first full step
// lands on a flat tail of the dual, where its next step is some 1e14 long.
TEST(Maxent, SkewedPriorsOverTwoRowsConverge)
{
    for (double ratio : {1.0, 10.0, 39.810717055349734, 46.0, 1e3, 1e4})
        for (double t : {1e-6, 1e-3, 0.01, 0.4, 0.99, 1.0 - 1e-6}) {
            SCOPED_TRACE(testing::Message() << "ratio " << ratio << ", target " << t);
            Solved const s = solve(fromRows({{1.0}, {0.0}}, {ratio, 1.0}), {t});
            ASSERT_EQ(MaxentStatus::converged, s.result.status) << s.result.message;
            EXPECT_LE(s.result.residual, 1e-12);
            EXPECT_LE(s.result.iterations, 20);
        }
}

} // namespace

namespace {

// Targets a hair inside an end of one feature: Newton on the dual's
// exponential tail gains a unit of mu a step, and the plane through the
// target holds the end's rows; the root finder of the means' log-ratio
// meets them as getLambdaGamma does.
TEST(Maxent, TargetsAHairInsideAnEndConverge)
{
    for (double t : {1.0 - 0x1p-52, 1.0 - 1e-14, 1.0 - 1e-12, 1e-14, 0x1p-1074, 1e-300}) {
        SCOPED_TRACE(t);
        Solved const s = solve(fromRows({{0.0}, {1.0}}, {}), {t});
        ASSERT_EQ(MaxentStatus::converged, s.result.status) << s.result.message;
        EXPECT_LE(s.result.residual, 1e-12);
        EXPECT_NEAR(1.0, s.p[0] + s.p[1], 1e-15);
        // The weights themselves, to Newton's goal of the range.
        EXPECT_NEAR(t, s.p[1], 2e-15);
        EXPECT_EQ(s.p[1] == 0.0 ? 1u : 0u, s.result.zeroWeights); // below the cut-off, e^-500 of the largest
    }
}

} // namespace
