// The feasibility programme alone, over random small problems: its verdict
// against the tests' own programme, and each certificate's margin
// recomputed here from its definition.

#include "Feasibility.h"
#include "FeasibilityReference.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

// Each trial builds equations from a target point that may lie outside the box, so both verdicts
// occur. The reference programme's remaining infeasibility then decides which verdict is expected
// and which certificate checks run.
TEST(Feasibility, VerdictsAgreeWithAnIndependentProgrammeAndCertificatesHold)
{
    std::mt19937_64 random(26);
    std::uniform_real_distribution<double> uniform;
    int infeasible = 0, feasible = 0;
    for (int trial = 0; trial < 200; ++trial) {
        // n is at least K + 1, so there are always more variables than equations.
        std::size_t const K = 1 + random() % 5, n = K + 1 + random() % 25;
        std::vector<double> x(n * K), ones(n, 1.0), lo(n), hi(n), target(n), b(K, 0.0);
        for (double& v : x)
            v = static_cast<double>(random() % 4); // small integers: ties and degenerate bases
        for (std::size_t i = 0; i < n; ++i) {
            lo[i] = 0.5;
            hi[i] = uniform(random) < 0.1 ? 0.5 : 0.5 + 2.0 * uniform(random); // some variables fixed
            target[i] = 0.3 + 2.0 * uniform(random); // a point that may lie outside the box
        }
        // No entry of x is negative, so size bounds the sum of all left sides over the box, and
        // the tolerance scales with it.
        double size = 0.0;
        for (std::size_t k = 0; k < K; ++k)
            for (std::size_t i = 0; i < n; ++i) {
                b[k] += x[k * n + i] * target[i];
                size += x[k * n + i] * hi[i];
            }
        qel::FeasibilityProblem p;
        p.variables = n;
        // The equations point into x, which must not be resized while p is in use.
        for (std::size_t k = 0; k < K; ++k)
            p.equations.push_back(x.data() + k * n);
        p.rightSide = b;
        p.lower = lo;
        p.upper = hi;
        qel::Feasibility const verdict = qel::findFeasible(p, 1e-11 * size);
        double const left = feasibility_reference::infeasibility(x, n, K, ones, b, lo, hi);
        SCOPED_TRACE("trial " + std::to_string(trial));
        ASSERT_TRUE(verdict.solved);
        // The point must lie in the box, without tolerance, even when the verdict is infeasible.
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_GE(verdict.point[i], lo[i]);
            EXPECT_LE(verdict.point[i], hi[i]);
        }
        // A left between 1e-15 and 1e-9 is too close to call: such a trial counts for neither
        // side.
        if (left > 1e-9) {
            ++infeasible;
            ASSERT_FALSE(verdict.feasible);
            EXPECT_GT(qel::certificateMarginOf(p, verdict.multipliers), qel::certificateMargin);
            // y . b above sum_j max(y . a_j lo_j, y . a_j hi_j), recomputed.
            long double yb = 0, reach = 0;
            for (std::size_t k = 0; k < K; ++k)
                yb += static_cast<long double>(verdict.multipliers[k]) * b[k];
            for (std::size_t i = 0; i < n; ++i) {
                long double ya = 0;
                for (std::size_t k = 0; k < K; ++k)
                    ya += static_cast<long double>(verdict.multipliers[k]) * x[k * n + i];
                // As lo <= hi, the sign of ya picks the larger product: ya = -2 on [0.5, 1.5]
                // gives -1, from lo.
                reach += ya > 0 ? ya * hi[i] : ya * lo[i];
            }
            // Any point of the box meeting the equations would give yb <= reach, so a larger yb
            // proves there is none.
            EXPECT_GT(yb, reach);
        } else if (left < 1e-15) {
            ++feasible;
            EXPECT_TRUE(verdict.feasible);
            EXPECT_LE(qel::certificateMarginOf(p, verdict.multipliers), qel::certificateMargin);
        }
    }
    // Without these counts the test could pass with one branch hardly run.
    EXPECT_GT(infeasible, 30);
    EXPECT_GT(feasible, 30);
}
