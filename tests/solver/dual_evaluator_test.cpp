// The one-feature pass with the shift known beforehand meets the contract of
// the pass that shifts each chunk by its own largest exponent: the same
// shift and least exponent to the bit, the same sums and weights to
// rounding, the same bits at mu = 0 (every weight exactly its prior), and
// exactly 0 for every row without prior weight.

#include "Centring.h"
#include "DualEvaluator.h"
#include "ThreadTeam.h"

#include "Bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using OneFeature = qel::DualEvaluator::OneFeature;

struct Problem {
    std::vector<double> x;
    std::vector<double> prior; // empty: none
    qel::DualProblem problem;
};

// n values over [lo, hi] (formed in halves, so that hi - lo may overflow),
// with a tenth of the prior weights 0, among them those of the two ends.
Problem problemOf(std::size_t n, double lo, double hi, double target, bool withPrior)
{
    std::mt19937_64 random(n);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Problem p;
    p.x.resize(n);
    for (double& v : p.x)
        v = 2.0 * (lo * 0.5 + unit(random) * (hi * 0.5 - lo * 0.5));
    p.x[n / 3] = lo;
    p.x[n / 2] = hi;
    if (withPrior) {
        p.prior.resize(n);
        for (double& q : p.prior)
            q = unit(random) < 0.1 ? 0.0 : std::exp(unit(random));
        p.prior[n / 3] = 0.0;
        p.prior[n / 2] = 0.0;
    }
    p.problem.features = p.x.data();
    p.problem.rows = n;
    p.problem.cols = 1;
    p.problem.prior = withPrior ? p.prior.data() : nullptr;
    p.problem.centrings.emplace_back(lo, hi, target);
    return p;
}

// a and b agree to rounding, on the scale of the total (a sum of terms
// below the cutoff may differ by those terms).
::testing::AssertionResult close(double a, double b, double total)
{
    if (std::fabs(a - b) <= 1e-13 * std::fabs(a) + 1e-150 * total)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " and " << b << " differ by " << std::fabs(a - b);
}

TEST(DualEvaluator, KnownShiftMeetsTheContractOfShiftsPerChunk)
{
    struct Case {
        std::size_t n;
        double lo, hi, target;
        bool withPrior;
    };
    Case const cases[] = {
        {1001, -3.0, 40.0, 2.5, false},  {1001, -3.0, 40.0, 2.5, true},
        {50003, -3.0, 40.0, 2.5, false}, {50003, -3.0, 40.0, 2.5, true},
        {50003, -1e308, 1.5e308, 1e307, true}, // the halved centring
    };
    qel::ThreadTeam team(3);
    for (Case const& c : cases) {
        Problem const p = problemOf(c.n, c.lo, c.hi, c.target, c.withPrior);
        qel::DualEvaluator perChunk(p.problem, team, OneFeature::shiftPerChunk);
        qel::DualEvaluator known(p.problem, team, OneFeature::knownShift);
        for (double mu : {0.0, 0.5, -2.0, 300.0, -300.0}) {
            SCOPED_TRACE(testing::Message() << c.n << " rows over [" << c.lo << ", " << c.hi << "], prior "
                                            << c.withPrior << ", mu " << mu);
            qel::DualEvaluation a, b;
            perChunk.evaluate(&mu, a);
            known.evaluate(&mu, b);
            EXPECT_BITS_EQ(a.shift, b.shift);
            EXPECT_BITS_EQ(a.lowest, b.lowest);
            std::vector<double> const sumsA = {a.total, a.pull[0], a.push[0], a.pullSquares[0], a.moments[0]};
            std::vector<double> const sumsB = {b.total, b.pull[0], b.push[0], b.pullSquares[0], b.moments[0]};
            for (std::size_t j = 0; j < sumsA.size(); ++j) {
                if (mu == 0.0)
                    EXPECT_BITS_EQ(sumsA[j], sumsB[j]) << "sum " << j;
                else
                    EXPECT_TRUE(close(sumsA[j], sumsB[j], a.total)) << "sum " << j;
            }
            std::vector<double> pa(c.n), pb(c.n);
            double const squaresA = perChunk.weights(&mu, a, pa.data());
            double const squaresB = known.weights(&mu, b, pb.data());
            EXPECT_TRUE(close(squaresA, squaresB, 1.0));
            for (std::size_t i = 0; i < c.n; ++i) {
                double const q = c.withPrior ? p.prior[i] : 1.0;
                if (q == 0.0) {
                    ASSERT_PRED_FORMAT2(testing_bits::sameBitsFormat, 0.0, pb[i]) << "row " << i;
                }
                if (mu == 0.0) {
                    ASSERT_PRED_FORMAT2(testing_bits::sameBitsFormat, q / b.total, pb[i]) << "row " << i;
                }
                ASSERT_TRUE(close(pa[i], pb[i], 1.0)) << "row " << i;
            }
        }
    }
}

} // namespace
