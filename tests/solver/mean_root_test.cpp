// The pieces under the mended answer: the buffered objective against the
// matrix one, and the root finder's cost.

#include "ExpWeights.h"
#include "MeanRoot.h"
#include "ThreadTeam.h"
#include "ValueSummary.h"

#include "GetLambdaGamma.h"
#include "Bits.h"
#include "Weighting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// The search compares objective values only, so the buffered objective must
// give every bit of the matrix one, NaN and infinity included, also where
// the values' extremes decide it without a pass.
TEST(ExpWeights, MeanGapHasTheBitsOfMeanConstraintFxn)
{
    qel::ThreadTeam alone;
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> count(1, 40);
    for (int trial = 0; trial < 3000; ++trial) {
        double const scale = std::pow(10.0, 4 * unit(random));
        std::vector<double> values;
        for (int i = count(random); i > 0; --i)
            values.push_back(scale * unit(random));
        if (trial % 7 == 0)
            values.back() = -0.0;
        qel::RealMatrix const m = weighting::rowOf(values);
        qel::ValueSummary const summary = qel::summarise(values.data(), values.size());
        qel::ExpWeights weights(values.data(), values.size(), summary.lo, summary.hi, alone);
        double const target = scale * unit(random);
        double const edge = 709.78 / std::fmax(std::fabs(summary.lo), std::fabs(summary.hi));
        for (double lambda : {0.0, -0.0, 100 * unit(random), 800.0 / scale * unit(random), 1e4, -1e4,
                              edge, -edge, std::nextafter(edge, 0.0), -25.0 / scale, 25.0 / scale}) {
            SCOPED_TRACE(testing::Message() << "trial " << trial << " lambda " << lambda);
            EXPECT_BITS_EQ(qel::meanConstraintFxn(lambda, m, target), weights.meanGap(lambda, target));
        }
    }
}

// Newton's steps on the log-ratio converge in a few passes from any start;
// bisection only guards them.
TEST(MeanRoot, ConvergesInFewPasses)
{
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> count(2, 50);
    std::vector<int> passes;
    for (int trial = 0; trial < 3000; ++trial) {
        std::vector<double> values;
        for (int i = count(random); i > 0; --i)
            values.push_back(std::pow(10.0, 6 * unit(random) - 3) * (unit(random) - 0.5));
        auto const range = std::minmax_element(values.begin(), values.end());
        double const lo = *range.first;
        double const hi = *range.second;
        // Targets near the ends need large exponents: the hard cases.
        double const edge = std::pow(10.0, -8 * unit(random));
        double const target = unit(random) < 0.5 ? lo + edge * (hi - lo) : hi - edge * (hi - lo);
        if (!(lo < target && target < hi))
            continue;
        qel::DualProblem problem;
        problem.features = values.data();
        problem.rows = values.size();
        problem.cols = 1;
        problem.centrings.emplace_back(lo, hi, target);
        qel::ThreadTeam alone;
        qel::DualEvaluator evaluator(problem, alone);
        qel::NewtonResult const root = qel::meanRoot(problem, evaluator);
        double const mu = root.root;
        int const evaluations = root.evaluations;
        SCOPED_TRACE(testing::Message() << "trial " << trial << " target " << target);
        EXPECT_FALSE(std::isnan(mu));
        EXPECT_LE(evaluations, qel::maxRootEvaluations);
        passes.push_back(evaluations);
    }
    std::sort(passes.begin(), passes.end());
    EXPECT_LT(passes[passes.size() / 2], 12) << "median";
    EXPECT_LT(passes[passes.size() * 99 / 100], 12) << "99th percentile";
    EXPECT_LE(passes.back(), qel::maxRootEvaluations);
}

} // namespace
