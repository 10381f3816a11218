// The step that takes the place of an overshooting Newton step: where the
// slope along the line is exactly of the tail's form, it lands on the
// line's minimum.

#include "DampedNewton.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(DampedNewton, TailRootIsTheMinimumOfAnExactTail)
{
    // slope(alpha) = -1 + (e^(c alpha) - 1) / c: 0 at log(1 + c) / c.
    for (double c : {0.9, 1.5, 2.0, 5.0, 20.0, 60.0}) {
        SCOPED_TRACE(c);
        double const ratio = std::expm1(c) / c; // 1 + slope(1)
        double const alpha = qel::damped_newton::tailRoot(ratio);
        EXPECT_NEAR(std::log1p(c) / c, alpha, 1e-12);
        EXPECT_GT(alpha, 0.0);
        EXPECT_LT(alpha, 1.0);
    }
}

} // namespace
