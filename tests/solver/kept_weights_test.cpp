// The search's answer stands only where its weights are the exact weights
// to six digits; elsewhere it is mended. Measured against the exact
// weighting, found in long double.

#include "GetLambdaGamma.h"

#include "Weighting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using weighting::Answer;
using weighting::solve;

// The exact weights of the values with mean target: the root of the
// weighted mean by bisection in long double, each exponent less the largest.
std::vector<long double> exactWeights(std::vector<double> const& values, double target)
{
    auto const range = std::minmax_element(values.begin(), values.end());
    long double const lo = *range.first;
    long double const hi = *range.second;
    long double const t = target;
    long double const span = hi - lo;
    auto const weightsAt = [&](long double mu) { // mu in units of the range
        std::vector<long double> w;
        long double top = -LDBL_MAX;
        for (double x : values)
            top = std::max(top, mu * ((x - t) / span));
        long double total = 0.0L;
        for (double x : values) {
            w.push_back(std::exp(mu * ((x - t) / span) - top));
            total += w.back();
        }
        for (long double& p : w)
            p /= total;
        return w;
    };
    auto const gap = [&](long double mu) {
        std::vector<long double> const w = weightsAt(mu);
        long double m = 0.0L;
        for (std::size_t i = 0; i < values.size(); ++i)
            m += w[i] * ((values[i] - t) / span);
        return m;
    };
    long double a = -1e6L;
    long double b = 1e6L;
    for (int k = 0; k < 300 && a < b; ++k) {
        long double const mid = 0.5L * (a + b);
        if (mid == a || mid == b)
            break;
        (gap(mid) < 0.0L ? a : b) = mid;
    }
    return weightsAt(0.5L * (a + b));
}

// Each weight of the answer, computed as a caller does, is the exact one
// within tolerance relatively, where gamma * exp(lambda * x) can hold it:
// an exp below the normal range has lost digits, whatever lambda.
void expectExactWeights(std::vector<double> const& values, double target, Answer answer, double tolerance)
{
    ASSERT_FALSE(answer.isNoWeighting()) << "no weighting for target " << target;
    std::vector<long double> const exact = exactWeights(values, target);
    std::vector<double> const p = weighting::weightsOf(values, answer);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (exact[i] < 1e-290L || std::exp(answer.lambda * values[i]) < DBL_MIN)
            continue;
        EXPECT_LE(std::fabs(static_cast<long double>(p[i]) / exact[i] - 1.0L), tolerance)
            << "weight " << i << " of value " << values[i] << ": " << p[i] << " against "
            << static_cast<double>(exact[i]) << ", lambda " << answer.lambda;
    }
}

struct KeptCase {
    char const* name;
    std::vector<double> values;
    double target;
};

class SearchAnswers : public ::testing::TestWithParam<KeptCase> {};

TEST_P(SearchAnswers, HaveTheExactWeights)
{
    KeptCase const& c = GetParam();
    expectExactWeights(c.values, c.target, solve(c.values, c.target), 1e-6);
}

double const realmax = std::numeric_limits<double>::max();

// Answers whose mean the search met within 1e-6 of the range with the
// wrong weights.
INSTANTIATE_TEST_SUITE_P(LambdaGamma, SearchAnswers, ::testing::Values(
    // An outlier: the search's weights [1, 3.7e-44, 0] have the mean 3.7e-44.
    KeptCase{"OutlierLeavesTheSearchEmpty", {0, 1, realmax}, 0.5},
    // Near an end the search's point mass on 1000 gives 0 no weight.
    KeptCase{"NearTheEndTheMiddleKeepsItsWeight", {-1000, 0, 1000}, 999.999},
    // Values in the millions: the search's absolute tolerance in lambda.
    KeptCase{"Millions", {3.1e6, 3.4e6, 4.2e6, 5.0e6, 5.05e6}, 4.9e6},
    KeptCase{"WorkedExample", {0.1, 0.5, 0.9}, 0.3}),
    [](auto const& info) { return std::string(info.param.name); });

// Problems in many units and origins, targets anywhere inside: every answer
// that is a weighting has weights within 1e-6 of the exact ones.
TEST(LambdaGamma, AnswersHaveTheExactWeightsOverGeneratedProblems)
{
    std::mt19937_64 random(20261224);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> count(2, 40);
    std::uniform_int_distribution<int> power(-4, 7);
    int weightings = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        double const scale = std::pow(10.0, power(random));
        double const offset = unit(random) < 0.3 ? 0.0 : (unit(random) - 0.5) * 20.0 * scale;
        std::vector<double> values;
        for (int i = count(random); i > 0; --i) {
            double const u = unit(random);
            values.push_back(offset + scale * (trial % 3 == 0 ? u * u * u : u)); // some skewed
        }
        auto const range = std::minmax_element(values.begin(), values.end());
        double const lo = *range.first;
        double const hi = *range.second;
        double const edge = std::pow(10.0, -6.0 * unit(random));
        double const target = unit(random) < 0.5 ? lo + edge * (hi - lo) : lo + unit(random) * (hi - lo);
        if (!(lo < target && target < hi))
            continue;
        SCOPED_TRACE(testing::Message() << "trial " << trial << " target " << target);
        Answer const answer = solve(values, target);
        if (answer.isNoWeighting())
            continue; // exponents beyond double: the mended-answer tests decide those
        ++weightings;
        expectExactWeights(values, target, answer, 1e-6);
    }
    EXPECT_GT(weightings, 2000);
}

} // namespace
