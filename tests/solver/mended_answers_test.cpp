// Targets the search misses: the answer is then the root of the weighted
// mean, or the fixed pair where no weighting exists in double.

#include "GetLambdaGamma.h"

#include "Bits.h"
#include "Weighting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using weighting::Answer;
using weighting::solve;

std::vector<double> repeated(std::vector<double> const& pattern, std::size_t times)
{
    std::vector<double> values;
    for (std::size_t k = 0; k < times; ++k)
        values.insert(values.end(), pattern.begin(), pattern.end());
    return values;
}

struct MissedCase {
    char const* name;
    std::vector<double> values;
    double target;
    double lambda; // the root, to about 1e-12 relative
};

class SearchMisses : public ::testing::TestWithParam<MissedCase> {};

TEST_P(SearchMisses, AnswerMeetsTheTarget)
{
    MissedCase const& c = GetParam();
    Answer const answer = solve(c.values, c.target);
    weighting::expectMeetsTarget(c.values, c.target, answer, 1e-9);
    EXPECT_NEAR(c.lambda, answer.lambda, 1e-12 * std::fabs(c.lambda));
}

// Roots in closed form: for equally spaced values r = exp(lambda * step)
// solves a quadratic. lambda scales as 1 / unit and ignores an offset.
double const lambda123 = std::log((1.0 + std::sqrt(13.0)) / 2.0);          // {1, 2, 3}, 2.5
double const lambdaWorked = std::log((std::sqrt(13.0) - 1.0) / 6.0) / 0.4; // {0.1, 0.5, 0.9}, 0.3

INSTANTIATE_TEST_SUITE_P(LambdaGamma, SearchMisses, ::testing::Values(
    MissedCase{"FlatStretchWalksToTheEnd", {1, 2, 3}, 2.5, lambda123},
    MissedCase{"Thousandths", {0.001, 0.002, 0.003}, 0.0025, lambda123 * 1000},
    MissedCase{"ThousandthsLowTarget", {0.001, 0.002, 0.003}, 0.0015, -lambda123 * 1000},
    MissedCase{"ShiftedBy100", {101, 102, 103}, 101.5, -lambda123},
    MissedCase{"WorkedExampleShiftedBy12", {12.1, 12.5, 12.9}, 12.3, lambdaWorked},
    MissedCase{"Picometres", {0, 1e-12}, 3e-13, std::log(3.0 / 7.0) / 1e-12},
    MissedCase{"Millions", {1e6, 2e6, 3e6}, 2.5e6, lambda123 * 1e-6},
    MissedCase{"RoundingNoiseOfAMillionTerms", repeated({0.1, 0.9}, 500000), 0.3, std::log(1.0 / 3.0) / 0.8}),
    [](auto const& info) { return std::string(info.param.name); });

// The search's own answer, before any mending: the old contract.
Answer searchAnswer(std::vector<double> const& values, double target)
{
    qel::RealMatrix const m = weighting::rowOf(values);
    double const lambda = qel::brent(qel::meanConstraintFxn, m, target, -100.0, 0.0, 100.0, 1e-8, 100);
    double total = 0.0;
    for (double x : values)
        total = total + std::exp(lambda * x);
    if (total < 1e-10)
        return {-1.7e308, 1.7e308};
    return {lambda, 1.0 / total};
}

// Every integer triple in [-10, 10] and every half-integer target strictly
// inside: where the search met its target the answer keeps its bits, and
// every other answer meets the target too.
TEST(LambdaGamma, IntegerTriplesKeepRightAnswersAndMendTheRest)
{
    int kept = 0;
    int mended = 0;
    for (int a = -10; a <= 10; ++a)
        for (int b = a; b <= 10; ++b)
            for (int c = b; c <= 10; ++c)
                for (int twice = 2 * a + 1; twice < 2 * c; ++twice) {
                    std::vector<double> const values = {double(a), double(b), double(c)};
                    double const target = twice / 2.0;
                    SCOPED_TRACE(testing::Message() << a << " " << b << " " << c << " -> " << target);
                    Answer const before = searchAnswer(values, target);
                    Answer const answer = solve(values, target);
                    bool const wasRight = !before.isNoWeighting() &&
                                          weighting::measure(values, target, before).meanGap < 0.9e-6;
                    if (wasRight) {
                        ++kept;
                        EXPECT_BITS_EQ(before.lambda, answer.lambda);
                        EXPECT_BITS_EQ(before.gamma, answer.gamma);
                    } else {
                        ++mended;
                        weighting::expectMeetsTarget(values, target, answer, 1e-9);
                    }
                }
    EXPECT_GT(kept, 1000);
    EXPECT_GT(mended, 1000);
}

// The largest exponent lambda * x_i of the weighting that meets the target
// decides whether it exists in double: above ~709.8 a weight overflows,
// below ~-709.8 the weights' sum has no finite reciprocal.
double const surelyWritable = 700.0;
double const surelyNot = 712.0;

struct Problem {
    std::vector<double> values;
    double target;
};

Problem scaledAndShifted(Problem const& base, double scale, double shift)
{
    Problem p{{}, base.target * scale + shift};
    for (double x : base.values)
        p.values.push_back(x * scale + shift);
    return p;
}

// How near an answer's weights come to the target: within 1e-6 of the range
// where the search's own answer is kept, within 1e-9 where it was mended.
double toleranceOf(Problem const& p, Answer answer)
{
    Answer const searched = searchAnswer(p.values, p.target);
    bool const kept = testing_bits::bitsOf(searched.lambda) == testing_bits::bitsOf(answer.lambda);
    return kept ? 1e-6 : 1e-9;
}

// The weights of base and of the same problem in other units and from
// another origin are the same weights, wherever those exist in double, and
// the fixed pair answers exactly where they do not. A kept search answer
// misses by up to 1e-6 of the range, and its weights by as much again.
void expectSameWeightsOrNone(Problem const& base, double scale, double shift)
{
    Answer const baseAnswer = solve(base.values, base.target);
    ASSERT_FALSE(baseAnswer.isNoWeighting());
    Problem const moved = scaledAndShifted(base, scale, shift);
    SCOPED_TRACE(testing::Message() << "scale " << scale << " shift " << shift << " target "
                                    << moved.target);
    double top = -HUGE_VAL;
    for (double x : base.values)
        top = std::fmax(top, baseAnswer.lambda * (x + shift / scale));
    Answer const answer = solve(moved.values, moved.target);
    if (std::fabs(top) >= surelyNot) {
        EXPECT_TRUE(answer.isNoWeighting()) << "largest exponent " << top;
        return;
    }
    if (std::fabs(top) > surelyWritable)
        return; // either answer can be right at the edge of double
    double const tolerance = toleranceOf(moved, answer);
    weighting::expectMeetsTarget(moved.values, moved.target, answer, tolerance);
    bool const bothMended = tolerance == 1e-9 && toleranceOf(base, baseAnswer) == 1e-9;
    double const same = bothMended ? 1e-9 : 1e-5;
    std::vector<double> const expected = weighting::weightsOf(base.values, baseAnswer);
    std::vector<double> const actual = weighting::weightsOf(moved.values, answer);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(expected[i], actual[i], same) << "weight " << i;
}

TEST(LambdaGamma, UnitsAndOriginDoNotChangeTheWeights)
{
    std::vector<Problem> const bases = {
        {{1, 2, 3}, 2.5}, {{0.1, 0.5, 0.9}, 0.3}, {{1, 2, 3, 4, 5, 6}, 4.5}, {{-4, -1, 9}, 1.0}};
    for (Problem const& base : bases)
        for (int k = -6; k <= 6; ++k)
            for (double shift : {0.0, 1e3, -1e3}) {
                double const scale = std::pow(10.0, k);
                expectSameWeightsOrNone(base, scale, shift);
                expectSameWeightsOrNone(base, scale, shift * scale);
            }
}

TEST(LambdaGamma, RandomProblemsInAnyUnitsAndOrigin)
{
    std::mt19937_64 random(20261222);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> count(2, 30);
    std::uniform_int_distribution<int> power(-6, 6);
    for (int trial = 0; trial < 2000; ++trial) {
        Problem base;
        double lo = 1.0;
        double hi = 0.0;
        for (int i = count(random); i > 0; --i) {
            base.values.push_back(unit(random));
            lo = std::fmin(lo, base.values.back());
            hi = std::fmax(hi, base.values.back());
        }
        if (!(lo < hi))
            continue;
        base.target = lo + (0.01 + 0.98 * unit(random)) * (hi - lo);
        double const scale = std::pow(10.0, power(random));
        double const shift = (2.0 * unit(random) - 1.0) * 1e3 * (unit(random) < 0.5 ? scale : 1.0);
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        expectSameWeightsOrNone(base, scale, shift);
    }
}

struct UnwritableCase {
    char const* name;
    std::vector<double> values;
    double target;
};

class NoWeightingInDouble : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(NoWeightingInDouble, GivesTheFixedPair)
{
    UnwritableCase const& c = GetParam();
    EXPECT_TRUE(solve(c.values, c.target).isNoWeighting());
}

INSTANTIATE_TEST_SUITE_P(LambdaGamma, NoWeightingInDouble, ::testing::Values(
    // lambda = log(1/4): every exp(lambda * x_i) vanishes.
    UnwritableCase{"AroundAThousandLowTarget", {1000, 1001}, 1000.2},
    // lambda = log(4): every exp(lambda * x_i) overflows.
    UnwritableCase{"AroundAThousandHighTarget", {1000, 1001}, 1000.8},
    UnwritableCase{"NegativeThousands", {-1001, -1000}, -1000.8}),
    [](auto const& info) { return std::string(info.param.name); });

// The weight sum is far below the search's 1e-10, yet the weights exist.
TEST(LambdaGamma, TinyWeightSumIsStillAWeighting)
{
    std::vector<double> const values = {1000, 1001};
    Answer const answer = solve(values, 1000.4875);
    weighting::expectMeetsTarget(values, 1000.4875, answer, 1e-9);
    EXPECT_NEAR(-0.05, answer.lambda, 1e-4);
    EXPECT_GT(answer.gamma, 1e21);
}

// Values beside the target, in units of a range near the largest double,
// lie among the subnormals, and the root's bracket beyond double: the root
// is still found.
TEST(LambdaGamma, VastRangeBesideSmallValuesIsStillAWeighting)
{
    std::vector<double> const values = {-0x1.80673f954889cp+1022, -0x1.5fb91bd6cd2cp+1022, -0x1.c14567de1ce64p+6,
                                        -0x1.c14567de1ce64p+6, -0x1.4567de1ce64p-2, 0x1.fd753043c6338p+5,
                                        0x1.fd753043c6338p+5};
    weighting::expectMeetsTarget(values, 0.0, solve(values, 0.0), 1e-9);
}

// A value beside the target that the range's power of two takes below the
// least double (1e-19 against a range of 1.6e308), with sums over the far
// values that overflow at lambda = 0: the root is found in the values' own
// units.
TEST(LambdaGamma, ValueBesideTheTargetBelowTheRangesLeastUnitIsStillAWeighting)
{
    std::vector<double> values = {0x1.9d94fffe45p-64};
    values.insert(values.end(), 12, -0x1.caa5ffffff351p+1023);
    values.insert(values.end(), 4, -0x1.bfffff989acp-38);
    weighting::expectMeetsTarget(values, 0.0, solve(values, 0.0), 1e-9);
}

// The same where the far values' squares overflow at the start: an
// infinite slope gives Newton no step, and the bracket is halved instead.
TEST(LambdaGamma, InfiniteSlopeAtTheStartIsNoRoot)
{
    std::vector<double> values = {0x1.22d3p-60, 0x1.22d3p-60, -0x1.1a13d61738ae8p+1020, 0x1.2000000000917p-19,
                                  -0x1.1aaap+1023};
    values.insert(values.end(), 19, -0x1.1fffffffff6e9p-19);
    weighting::expectMeetsTarget(values, 0.0, solve(values, 0.0), 1e-9);
}

// A root near 1 in a bracket that reaches the largest double: halving the
// bracket's exponent brings it within Newton's reach in some ten steps.
TEST(LambdaGamma, RootNearOneInAVastBracket)
{
    std::vector<double> values = {-0x1.fdp-56, -10, -10, 4};
    values.insert(values.end(), 18, -0x1.fc0dcc66ea5c5p+1023);
    weighting::expectMeetsTarget(values, 0.0, solve(values, 0.0), 1e-9);
}

// Values next to the target on one side only, beside values near the
// largest double: the pull of one side vanishes over much of the bracket and
// Newton has no slope there; bisection gets there in some 75 passes.
TEST(LambdaGamma, OneSidedPullBesideVastValues)
{
    std::vector<double> values(4, -0x1.ea3cp-60);
    values.insert(values.end(), 5, -0x1.400000000000fp-11);
    values.push_back(0x1.3ffffffffffe1p-12);
    values.insert(values.end(), 6, -0x1.d7ffffffffd7cp+1023);
    values.insert(values.end(), 7, -0x1.c00000000001fp-12);
    weighting::expectMeetsTarget(values, 0.0, solve(values, 0.0), 1e-9);
}

// A root near 1e-295 below a bracket end where one side's pull vanishes:
// f is infinite there and says nothing of the distance, so the bracket is
// halved in its exponent down to the least normal double.
TEST(LambdaGamma, TinyRootBelowAnInfiniteBracketEnd)
{
    std::vector<double> values = {0x1.9d94fffe45p-64};
    values.insert(values.end(), 11, -0x1.caa5ffffff35p+1023);
    for (double v : {0x1.80000067654p-38, -0x1.3fffffcc4d6p-37, -0x1.0d1p+983, 0x1.fdfffffffffffp+967,
                     0x1.fdfffffffffffp+967})
        values.push_back(v);
    weighting::expectMeetsTarget(values, 0.0, solve(values, 0.0), 1e-9);
}

// Subtracting a constant from the values and the target leaves lambda as it
// is: the way round an offset too large for double.
TEST(LambdaGamma, SubtractingTheMeanMakesTheWeightingWritable)
{
    std::vector<double> const centred = {0.0, 1.0};
    Answer const answer = solve(centred, 0.2);
    weighting::expectMeetsTarget(centred, 0.2, answer, 1e-6);
    EXPECT_NEAR(std::log(0.25), answer.lambda, 1e-6);
}

} // namespace
