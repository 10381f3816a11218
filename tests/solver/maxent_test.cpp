// maxentWeights over generated problems and over the cases that decide its
// verdicts: interior targets met to the last bits, targets on a face of the
// rows' hull met by the face alone, targets outside it refused, dependent
// constraints dropped.

#include "MaxentChecks.h"

#include "BrentExp.h"
#include "MaxentWeights.h"

#include "Bits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace maxent_checks;
using qel::MaxentStatus;

Problem fromRows(std::vector<std::vector<double>> const& rows, std::vector<double> prior = {})
{
    Problem p;
    p.rows = rows.size();
    p.cols = rows.empty() ? 0 : rows[0].size();
    p.features.resize(p.rows * p.cols);
    for (std::size_t i = 0; i < p.rows; ++i)
        for (std::size_t k = 0; k < p.cols; ++k)
            p.features[k * p.rows + i] = rows[i][k];
    p.prior = std::move(prior);
    return p;
}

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

} // namespace
