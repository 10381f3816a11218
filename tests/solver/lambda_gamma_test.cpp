#include "GetLambdaGamma.h"

#include "Bits.h"
#include "Weighting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using weighting::Answer;
using weighting::rowOf;
using weighting::solve;

double const nan = std::numeric_limits<double>::quiet_NaN();
double const inf = std::numeric_limits<double>::infinity();

// Answers pinned to the bit. Rows the search answers also carry the check
// that their weights meet the target: a pinned answer must be a right one.
struct PinnedCase {
    char const* name;
    std::vector<double> values;
    double target;
    double lambda;
    double gamma;
    qel::LambdaGammaStatus status; // found: a weighting with the target's mean
};

class PinnedAnswers : public ::testing::TestWithParam<PinnedCase> {};

TEST_P(PinnedAnswers, AreExactToTheBit)
{
    PinnedCase const& c = GetParam();
    Answer const answer = solve(c.values, c.target);
    EXPECT_BITS_EQ(c.lambda, answer.lambda);
    EXPECT_BITS_EQ(c.gamma, answer.gamma);
    EXPECT_EQ(c.status, answer.status);
    if (c.status == qel::LambdaGammaStatus::found)
        weighting::expectMeetsTarget(c.values, c.target, answer, 1e-6);
}

auto const weights = qel::LambdaGammaStatus::found;
auto const atEnd = qel::LambdaGammaStatus::targetAtEnd;
auto const none = qel::LambdaGammaStatus::noWeighting;
auto const notANumber = qel::LambdaGammaStatus::notANumber;

INSTANTIATE_TEST_SUITE_P(LambdaGamma, PinnedAnswers, ::testing::Values(
    // The target is an extreme value: lambda is -1.7e308 at either end.
    PinnedCase{"TargetIsLargest", {1, 2, 3}, 3.0, -1.7e308, 1.0, atEnd},
    PinnedCase{"TargetIsSmallest", {1, 2, 3}, 1.0, -1.7e308, 1.0, atEnd},
    PinnedCase{"AllEqualToTarget", {2, 2, 2}, 2.0, -1.7e308, 1.0, atEnd},
    PinnedCase{"SignedZeroTarget", {-0.0, 1.0}, 0.0, -1.7e308, 1.0, atEnd},
    PinnedCase{"InfiniteLargestIsTarget", {1, inf}, inf, -1.7e308, 1.0, atEnd},
    // No weighting has this mean.
    PinnedCase{"AboveTheRange", {1, 2, 3}, 3.5, -1.7e308, 1.7e308, none},
    PinnedCase{"BelowTheRange", {1, 2, 3}, 0.5, -1.7e308, 1.7e308, none},
    PinnedCase{"AllEqualAndOff", {2, 2, 2}, 5.0, -1.7e308, 1.7e308, none},
    PinnedCase{"InfiniteTarget", {1, 2, 3}, inf, -1.7e308, 1.7e308, none},
    PinnedCase{"NoValues", {}, 0.3, -1.7e308, 1.7e308, none},
    // An infinite value leaves every weighted mean infinite or NaN.
    PinnedCase{"InfiniteValue", {1, inf, 3}, 2.0, -1.7e308, 1.7e308, none},
    PinnedCase{"NegativeInfiniteValue", {-inf, 0, 1}, 0.5, -1.7e308, 1.7e308, none},
    PinnedCase{"BothInfinities", {-inf, inf}, 0.0, -1.7e308, 1.7e308, none},
    // The objective is NaN at the start, so the start point 0 stays.
    PinnedCase{"NanTarget", {0.1, 0.5, 0.9}, nan, 0.0, 1.0 / 3.0, notANumber},
    PinnedCase{"NanAmongValues", {1, nan, 2}, 1.5, 0.0, nan, notANumber},
    PinnedCase{"NanAmongValuesTargetAbove", {1, nan, 2}, 5.0, 0.0, nan, notANumber},
    PinnedCase{"NanFirstTargetBelow", {nan, 1, 2}, -5.0, 0.0, nan, notANumber},
    // Searches whose every bit is fixed, on i386 and x86-64 alike: none of
    // them meets an argument that the two C libraries' exp round apart.
    PinnedCase{"WorkedExample", {0.1, 0.5, 0.9}, 0.3, -0x1.0aeab776d7fbbp+1, 0x1.84a61d24f4845p-1, weights},
    PinnedCase{"Dice", {1, 2, 3, 4, 5, 6}, 4.5, 0x1.7bf440d324652p-2, 0x1.333c16b708862p-5, weights},
    PinnedCase{"DiceLow", {1, 2, 3, 4, 5, 6}, 2.0, -0x1.4257234430202p-1, 0x1.cb6fdc62b3993p-1, weights},
    PinnedCase{"MeanOfTheValues", {1, 2, 3}, 2.0, 0.0, 1.0 / 3.0, weights},
    PinnedCase{"JustAboveSmallest", {1, 2, 3}, 1.0000001, -0x1.01e3b871083f7p+4, 0x1.312d015c830e7p+23, weights},
    PinnedCase{"JustBelowLargest", {0.1, 0.5, 0.9}, 0.8999999, 0x1.30093e0e2058p+5, 0x1.92d05a742b7adp-50, weights},
    PinnedCase{"NegativeValues", {-5, -4, -1}, -2.0, 0x1.d0fd871161a5ap-2, 0x1.1c28b4e9b116cp+0, weights},
    PinnedCase{"Unsorted", {-3.5, 0, 2, 7.25, 7.25, 10}, 1.0, -0x1.0a47dca2e6e52p-3, 0x1.d19025d9f3c18p-3, weights},
    PinnedCase{"LargeValues", {1000, 1001}, 1000.5, 0.0, 0.5, weights}),
    [](auto const& info) { return std::string(info.param.name); });

// gamma is 1 / the sum of exp(lambda * x_i), so its last bits are the C
// library's: glibc's exp for i386 (x87) and for x86-64 round about 4 in 100
// arguments between -700 and 700 differently, and gamma then moves by an ulp
// or two (about 1 search in 100 with a few values in [-10, 10]). lambda has
// come out the same bits on both in every search tried (two million random
// ones): the search only compares objective values, which such an ulp does
// not reorder. So lambda is fixed everywhere and gamma per platform; the
// x86-64 value holds with and without glibc's FMA variant of exp.
struct PlatformCase {
    char const* name;
    std::vector<double> values;
    double target;
    double lambda;     // every platform
    double gammaX8664; // glibc, x86-64
    double gammaI386;  // glibc, i386 with -msse2 -mfpmath=sse
};

class PlatformGamma : public ::testing::TestWithParam<PlatformCase> {};

TEST_P(PlatformGamma, LambdaIsFixedGammaIsThePlatformsLastBit)
{
    PlatformCase const& c = GetParam();
    Answer const answer = solve(c.values, c.target);
    EXPECT_BITS_EQ(c.lambda, answer.lambda);
#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__aarch64__))
    // aarch64's exp rounds as x86-64's FMA build does.
    EXPECT_BITS_EQ(c.gammaX8664, answer.gamma);
#elif defined(__GLIBC__) && defined(__i386__)
    EXPECT_BITS_EQ(c.gammaI386, answer.gamma);
#else
    EXPECT_NEAR(c.gammaX8664, answer.gamma, 4 * (c.gammaX8664 - std::nextafter(c.gammaX8664, 0.0)));
#endif
    weighting::expectMeetsTarget(c.values, c.target, answer, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(LambdaGamma, PlatformGamma, ::testing::Values(
    PlatformCase{"PositiveLambda", {-8, -3, 5}, -0.5, 0x1.a54f744bf0a8cp-5,
                 0x1.6c078fcad415dp-2, 0x1.6c078fcad415cp-2},
    PlatformCase{"NegativeLambda", {-4, -1, 9}, 1.0, -0x1.680acc6579d48p-7,
                 0x1.59bbab1a33c8cp-2, 0x1.59bbab1a33c8bp-2}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(LambdaGamma, WorkedExampleWeights)
{
    Answer const answer = solve({0.1, 0.5, 0.9}, 0.3);
    EXPECT_NEAR(-2.09, answer.lambda, 0.01);
    EXPECT_NEAR(0.76, answer.gamma, 0.01);
    std::vector<double> const expected = {0.62, 0.27, 0.12};
    std::vector<double> const values = {0.1, 0.5, 0.9};
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(expected[i], answer.gamma * std::exp(answer.lambda * values[i]), 0.005);
    weighting::expectMeetsTarget(values, 0.3, answer, 1e-8);
}

TEST(MeanConstraintFxn, AtZeroIsTheGapOfThePlainMean)
{
    EXPECT_BITS_EQ(1.5, qel::meanConstraintFxn(0.0, rowOf({1, 2, 3}), 0.5));
    EXPECT_BITS_EQ(0.0, qel::meanConstraintFxn(0.0, rowOf({1, 2, 3}), 2.0));
}

// Where the weights vanish there is no weighting at all: the worst value.
TEST(MeanConstraintFxn, VanishedWeightsAreInfinitelyBad)
{
    EXPECT_BITS_EQ(inf, qel::meanConstraintFxn(-100.0, rowOf({1, 2, 3}), 2.0));
    EXPECT_BITS_EQ(inf, qel::meanConstraintFxn(0.381966 * -100.0, rowOf({1, 2, 3}), 2.0));
}

TEST(MeanConstraintFxn, OverflowGivesNan)
{
    EXPECT_TRUE(std::isnan(qel::meanConstraintFxn(100.0, rowOf({1, 8, 9}), 2.0)));
}

} // namespace
