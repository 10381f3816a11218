#include "BrentExp.h"

#include "Bits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using qel::RealMatrix;

// The objective under test and every point brent evaluates it at.
std::vector<double> trialPoints;
double (*traced)(double) = nullptr;

double recordingObjective(double point, RealMatrix const&, double)
{
    trialPoints.push_back(point);
    return traced(point);
}

double search(double (*f)(double), double end1, double start, double end2, double tol, int maxIter)
{
    trialPoints.clear();
    traced = f;
    return qel::brent(recordingObjective, RealMatrix(), 0.0, end1, start, end2, tol, maxIter);
}

double parabola(double x) { return (x - 3) * (x - 3); }
double constant(double) { return 1.0; }
double kinked(double x) { return std::fabs(x - 0.7) + 0.1 * x * x; }
double nanEverywhere(double) { return std::numeric_limits<double>::quiet_NaN(); }
double nanBelowMinus10(double x) { return x < -10 ? std::numeric_limits<double>::quiet_NaN() : parabola(x); }

TEST(Brent, PassesDataAndExtraThroughUnread)
{
    static RealMatrix const* seenData = nullptr;
    static double seenExtra = 0.0;
    RealMatrix data(2, 3);
    qel::brent([](double x, RealMatrix const& d, double e) {
        seenData = &d;
        seenExtra = e;
        return x * x;
    }, data, -0.0, -1.0, 0.5, 1.0, 1e-8, 3);
    EXPECT_EQ(seenData, &data);
    EXPECT_BITS_EQ(-0.0, seenExtra);
}

TEST(Brent, NoIterationsEvaluatesOnlyTheStart)
{
    for (int maxIter : {0, -5}) {
        EXPECT_BITS_EQ(0.25, search(parabola, -100.0, 0.25, 100.0, 1e-8, maxIter));
        EXPECT_EQ(trialPoints, std::vector<double>{0.25});
    }
}

TEST(Brent, DegenerateBracketConvergesAtOnce)
{
    EXPECT_BITS_EQ(5.0, search(parabola, 5.0, 5.0, 5.0, 1e-8, 100));
    EXPECT_EQ(trialPoints.size(), 1u);
}

// Every trial point of a search that takes golden steps and accepted fits,
// with the ends given high first, then low.
TEST(Brent, TrialSequenceIsFixedToTheBit)
{
    std::vector<double> const expected = {
        0x1p+0, 0x1.43910c2c5e2cep+1, -0x1.2acc92146a1a8p-3, 0x1.95664aba624f4p+0,
        0x1.1fe68fe86c892p-1, 0x1.949ac65e5e534p-2, 0x1.757fbca1a9e8ap-1, 0x1.aa66d2e82dfdap-1,
        0x1.54cda62ef09e1p-1, 0x1.4098a67f463b1p-1, 0x1.614abcf1ff85ap-1, 0x1.6902a5d0ce6dbp-1,
        0x1.6dc7d3ba53c01p-1, 0x1.660feadb84d81p-1, 0x1.643d77ea8b08ep-1, 0x1.673032dfd49e8p-1,
        0x1.667e07f4691e1p-1, 0x1.66c215c676ad6p-1, 0x1.6653f8ad92677p-1, 0x1.6639fa228a07ep-1,
        0x1.6664096960be8p-1, 0x1.666a2c5606cd6p-1, 0x1.666661738b5bep-1, 0x1.666746a567bc2p-1,
        0x1.66657c41aefbap-1, 0x1.666609e81fdb4p-1, 0x1.6666b8fef6dc8p-1, 0x1.666682e3f1de2p-1,
        0x1.6666400324d99p-1,
    };
    EXPECT_BITS_EQ(0x1.666661738b5bep-1, search(kinked, 5.0, 1.0, -2.0, 1e-6, 50));
    ASSERT_EQ(trialPoints.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_BITS_EQ(expected[i], trialPoints[i]) << " at trial " << i;
}

TEST(Brent, SwappedEndsGiveTheSameSearch)
{
    double const forward = search(kinked, 5.0, 1.0, -2.0, 1e-6, 50);
    std::vector<double> const forwardTrials = trialPoints;
    double const backward = search(kinked, -2.0, 1.0, 5.0, 1e-6, 50);
    EXPECT_BITS_EQ(forward, backward);
    EXPECT_EQ(forwardTrials, trialPoints);
}

// The limit counts trial points after the start; the best point is returned.
TEST(Brent, IterationLimitReturnsTheBestPointSoFar)
{
    EXPECT_BITS_EQ(0x1.64a8e503d50e1p+2, search(parabola, -100.0, 0.0, 100.0, 1e-8, 7));
    EXPECT_EQ(trialPoints.size(), 8u);
}

TEST(Brent, FindsTheMinimumOfAParabola)
{
    EXPECT_NEAR(3.0, search(parabola, -100.0, 0.0, 100.0, 1e-8, 100), 1e-6);
    EXPECT_LE(trialPoints.size(), 101u);
}

// Ties go to the newer point: on a flat objective every trial is accepted and
// the search walks golden steps toward the lower end, the start being the midpoint.
TEST(Brent, FlatObjectiveWalksTowardTheLowerEnd)
{
    double const result = search(constant, -100.0, 0.0, 100.0, 1e-8, 100);
    EXPECT_BITS_EQ(0.381966 * -100.0, trialPoints.at(1));
    double lower = -100.0;
    double x = 0.0;
    for (std::size_t i = 1; i < 6; ++i) {
        double const next = x + 0.381966 * (lower - x);
        EXPECT_BITS_EQ(next, trialPoints.at(i)) << " at trial " << i;
        x = next;
    }
    EXPECT_GT(result, -100.0);
    EXPECT_LT(result, -100.0 + 1e-5);
}

TEST(Brent, NanAtTheStartIsNeverReplaced)
{
    EXPECT_BITS_EQ(0.5, search(nanEverywhere, -100.0, 0.5, 100.0, 1e-8, 100));
    EXPECT_GT(trialPoints.size(), 1u);
}

// A NaN trial value is no better: it moves the bracket end on its side, so
// the next golden step goes into the other half.
TEST(Brent, NanTrialValueOnlyNarrowsTheBracket)
{
    double const result = search(nanBelowMinus10, -100.0, 0.0, 100.0, 1e-8, 100);
    ASSERT_GE(trialPoints.size(), 3u);
    EXPECT_BITS_EQ(0.381966 * -100.0, trialPoints[1]);
    EXPECT_BITS_EQ(0.381966 * 100.0, trialPoints[2]);
    EXPECT_NEAR(3.0, result, 1e-6);
}

TEST(Brent, StartOutsideTheBracketIsNotRejected)
{
    search(parabola, -1.0, 10.0, 1.0, 1e-8, 1);
    ASSERT_EQ(trialPoints.size(), 2u);
    EXPECT_BITS_EQ(10.0 + 0.381966 * (-1.0 - 10.0), trialPoints[1]);
}

} // namespace
