// The step that takes the place of an overshooting Newton step: where the
// slope along the line is exactly of the tail's form, it lands on the
// line's minimum. And damped Newton stepped by its caller, on functions
// whose minimum is known.

#include "DampedNewton.h"
#include "DenseCholesky.h"

#include "Bits.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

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

struct Point {
    double value = 0.0;
    double residual = 0.0; // the largest |gradient|
    double noise = 0.0;
    std::vector<double> gradient;
    std::vector<double> hessian;
};

// log sum_i exp(d_i . x + logPrior_i) - target . x, the maxent dual in
// miniature, shifted by the largest exponent as the product's is.
class LogSumExp {
public:
    LogSumExp(std::vector<std::vector<double>> rows, std::vector<double> logPrior, std::vector<double> target)
        : rows_(std::move(rows)), logPrior_(std::move(logPrior)), target_(std::move(target))
    {
    }

    void operator()(std::vector<double> const& x, Point& at, bool withHessian)
    {
        ++evaluations;
        std::size_t const k = x.size();
        std::vector<double> exponent(rows_.size());
        double shift = -INFINITY;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            double e = logPrior_[i];
            for (std::size_t j = 0; j < k; ++j)
                e += rows_[i][j] * x[j];
            exponent[i] = e;
            shift = std::fmax(shift, e);
        }
        double total = 0.0;
        std::vector<double> mean(k, 0.0), moment(k * k, 0.0);
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            double const w = std::exp(exponent[i] - shift);
            total += w;
            for (std::size_t j = 0; j < k; ++j) {
                mean[j] += w * rows_[i][j];
                for (std::size_t l = 0; l < k; ++l)
                    moment[j * k + l] += w * rows_[i][j] * rows_[i][l];
            }
        }
        double pull = 0.0; // target . x
        for (std::size_t j = 0; j < k; ++j)
            pull += target_[j] * x[j];
        at.value = std::log(total) + shift - pull;
        at.noise = 4.0 * DBL_EPSILON * (1.0 + std::fabs(shift) + std::fabs(at.value));
        at.gradient.resize(k);
        at.residual = 0.0;
        for (std::size_t j = 0; j < k; ++j) {
            mean[j] /= total;
            at.gradient[j] = mean[j] - target_[j];
            at.residual = std::fmax(at.residual, std::fabs(at.gradient[j]));
        }
        if (withHessian) {
            at.hessian.resize(k * k);
            for (std::size_t j = 0; j < k; ++j)
                for (std::size_t l = 0; l < k; ++l)
                    at.hessian[j * k + l] = moment[j * k + l] / total - mean[j] * mean[l];
        }
    }

    int evaluations = 0;

private:
    std::vector<std::vector<double>> rows_;
    std::vector<double> logPrior_;
    std::vector<double> target_;
};

// log(4 cosh x cosh y) - t x - s y, least at (atanh t, atanh s).
LogSumExp coshes(double t, double s)
{
    return LogSumExp({{1.0, 1.0}, {1.0, -1.0}, {-1.0, 1.0}, {-1.0, -1.0}}, {0.0, 0.0, 0.0, 0.0}, {t, s});
}

// log(1 + e^(x + logPrior)) - t x, least at log(t / (1 - t)) - logPrior:
// one row far less likely than the other skews it, and its first full step
// overshoots.
LogSumExp logistic(double logPrior, double t)
{
    return LogSumExp({{0.0}, {1.0}}, {0.0, logPrior}, {t});
}

using Newton = qel::DampedNewton<LogSumExp, Point>;

// 0.5 (x - minimum)' A (x - minimum), A row-major; the Hessian it reports
// is model, or A when that is empty.
struct Quadratic {
    std::vector<double> a;
    std::vector<double> minimum;
    std::vector<double> model = {};
    int evaluations = 0;

    void operator()(std::vector<double> const& x, Point& at, bool withHessian)
    {
        ++evaluations;
        std::size_t const k = x.size();
        at.gradient.assign(k, 0.0);
        at.value = 0.0;
        at.residual = 0.0;
        for (std::size_t j = 0; j < k; ++j) {
            for (std::size_t l = 0; l < k; ++l)
                at.gradient[j] += a[j * k + l] * (x[l] - minimum[l]);
            at.value += 0.5 * (x[j] - minimum[j]) * at.gradient[j];
            at.residual = std::fmax(at.residual, std::fabs(at.gradient[j]));
        }
        at.noise = 4.0 * DBL_EPSILON * (1.0 + std::fabs(at.value));
        if (withHessian)
            at.hessian = model.empty() ? a : model;
    }
};

// A function whose value says nothing: the same everywhere, or rising
// towards the minimum as rounding might make it, while its gradient
// x - minimum, its Hessian (hessianDiagonal times I) and its residual say
// where the minimum is. Only the residual, or nothing, can show a step's
// gain.
struct Flat {
    double noise = 0.0;
    bool residualFalls = true; // else the residual stays at 1
    double hessianDiagonal = 1.0;
    std::vector<double> minimum;
    double rise = 0.0; // the value is 1 - rise |x - minimum|^2
    int evaluations = 0;

    void operator()(std::vector<double> const& x, Point& at, bool withHessian)
    {
        ++evaluations;
        std::size_t const k = x.size();
        at.value = 1.0;
        at.noise = noise;
        at.gradient.resize(k);
        at.residual = 0.0;
        for (std::size_t j = 0; j < k; ++j) {
            at.value -= rise * (x[j] - minimum[j]) * (x[j] - minimum[j]);
            at.gradient[j] = x[j] - minimum[j];
            at.residual = std::fmax(at.residual, std::fabs(at.gradient[j]));
        }
        if (!residualFalls)
            at.residual = 1.0;
        if (withHessian) {
            at.hessian.assign(k * k, 0.0);
            for (std::size_t j = 0; j < k; ++j)
                at.hessian[j * k + j] = hessianDiagonal;
        }
    }
};

template <class F>
Point evaluated(F& f, std::vector<double> const& x)
{
    Point at;
    f(x, at, true);
    return at;
}

void expectSameBits(std::vector<double> const& expected, std::vector<double> const& actual)
{
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t j = 0; j < expected.size(); ++j)
        EXPECT_BITS_EQ(expected[j], actual[j]) << "at " << j;
}

void expectSamePoint(Point const& expected, Point const& actual)
{
    EXPECT_BITS_EQ(expected.value, actual.value);
    EXPECT_BITS_EQ(expected.residual, actual.residual);
    expectSameBits(expected.gradient, actual.gradient);
    expectSameBits(expected.hessian, actual.hessian);
}

qel::DampedNewtonSettings settingsOf(double goal, int maxIterations = 100)
{
    qel::DampedNewtonSettings settings;
    settings.goal = goal;
    settings.maxIterations = maxIterations;
    return settings;
}

// The goal of the runs below: a few roundings of the gradient.
constexpr double goal = 8.0 * DBL_EPSILON;

auto const never = [](std::vector<double> const&, Point const&, qel::DampedNewtonResult const&) { return false; };

// Steps until test() says stop, as a caller with no test of its own would.
template <class N>
void runOut(N& newton)
{
    while (newton.test() == qel::NewtonTest::keepGoing)
        ASSERT_FALSE(qel::stalled(newton.iterate())) << "after " << newton.iterations() << " steps";
}

// On a quadratic Newton's full step is the minimum: one step, and
// converged. With A's Cholesky factor exact (a diagonal of squares of
// powers of 2) so is the step, to the bit.
TEST(DampedNewton, QuadraticTakesOneFullStepToItsMinimum)
{
    struct Case {
        char const* name;
        Quadratic f;
        std::vector<double> start;
        double tolerance; // of each x against the minimum; 0: its bits
    } const cases[] = {
        {"exact factor", {{4.0, 0.0, 0.0, 16.0}, {1.5, -3.0}}, {0.0, 0.0}, 0.0},
        {"coupled",
         {{4.0, 1.0, 0.5, 1.0, 3.0, 0.25, 0.5, 0.25, 2.0}, {1.0, -2.0, 0.5}},
         {3.0, 1.0, -1.0},
         16 * DBL_EPSILON},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Quadratic f = c.f;
        qel::DampedNewton<Quadratic, Point> newton(f, settingsOf(1e-12));
        newton.set(c.start, evaluated(f, c.start));
        ASSERT_EQ(qel::NewtonTest::keepGoing, newton.test());
        EXPECT_TRUE(newton.step().empty());
        ASSERT_EQ(qel::NewtonStep::full, newton.iterate());
        EXPECT_EQ(qel::NewtonTest::converged, newton.test());
        EXPECT_EQ(1, newton.iterations());
        EXPECT_TRUE(newton.fullStep());
        for (std::size_t j = 0; j < c.start.size(); ++j) {
            if (c.tolerance == 0.0)
                EXPECT_BITS_EQ(f.minimum[j], newton.x()[j]);
            else
                EXPECT_NEAR(f.minimum[j], newton.x()[j], c.tolerance);
            EXPECT_BITS_EQ(newton.x()[j] - c.start[j], newton.step()[j]);
        }
        expectSamePoint(evaluated(f, newton.x()), newton.point());
    }
}

// A Hessian of 1 on 0.5 a x^2, a near 2: Newton's step from 1 to 1 - a
// gives 1 - a/2 of its predicted decrease. Armijo's share of 1e-4 keeps it
// (and the slope there, steep again, has the tail's root take its place);
// below that share it is halved.
TEST(DampedNewton, ArmijoTestAsksForItsShareOfThePredictedDecrease)
{
    struct Case {
        double a;
        int evaluations; // after the start's
        double bits;
    } const cases[] = {
        {1.9996, 2, -0x1.2e5340b436214p-2}, // 2e-4: kept, then the tail's root
        {1.9999, 3, 1.0 + 0.5 * -1.9999},   // 5e-5: halved, then its Hessian
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.a);
        Quadratic f{{c.a}, {0.0}, {1.0}};
        Point const start = evaluated(f, {1.0});
        f.evaluations = 0;
        qel::DampedNewton<Quadratic, Point> newton(f, settingsOf(0.0));
        newton.set({1.0}, start);
        EXPECT_EQ(qel::NewtonStep::damped, newton.iterate());
        EXPECT_EQ(c.evaluations, f.evaluations);
        EXPECT_BITS_EQ(c.bits, newton.x()[0]);
    }
}

// Log-sum-exps from afar: full steps, halved ones and the tail's root on
// the way, to within the goal's reach of the known minimum. Their bits are
// the iteration's answers, as is every path to them: how many steps, how
// many of them full, how many evaluations.
TEST(DampedNewton, LogSumExpConvergesToItsKnownMinimum)
{
    struct Case {
        char const* name;
        LogSumExp f;
        std::vector<double> start;
        std::vector<double> minimum;
        std::vector<double> curvature; // the Hessian's diagonal there
        int iterations;
        int fullSteps;
        int evaluations; // the caller's at the start included
        std::vector<double> bits;
    };
    Case const cases[] = {
        {"full steps", coshes(0.5, -0.25), {0.0, 0.0}, {std::atanh(0.5), std::atanh(-0.25)},
         {0.75, 0.9375}, 5, 5, 6, {0x1.193ea7aad030cp-1, -0x1.058aefa811452p-2}},
        {"halved steps", coshes(0.99, -0.6), {-2.0, 2.0}, {std::atanh(0.99), std::atanh(-0.6)},
         {1 - 0.99 * 0.99, 0.64}, 11, 8, 53, {0x1.52c581997ccdfp+1, -0x1.62e42fefa39f2p-1}},
        {"far out on a flat tail", coshes(0.0, 0.0), {0.5, -4.0}, {0.0, 0.0}, {1.0, 1.0}, 6, 4, 18,
         {0x1.bbc0208b2a2p-58, -0x1.2898a4p-56}},
        {"skewed: the tail's root", logistic(-6.0, 0.3), {0.0}, {std::log(0.3 / 0.7) + 6.0}, {0.21}, 6, 4, 13,
         {0x1.49c5df31eaa2dp+2}},
        {"more skewed: the tail's root and halvings", logistic(-8.0, 0.6), {0.0}, {std::log(0.6 / 0.4) + 8.0},
         {0.24}, 9, 4, 29, {0x1.0cf991f65fcc2p+3}},
        // The second step's tail root is tried and not kept.
        {"a far row", LogSumExp({{0.0}, {1.0}, {20.0}}, {0.0, -1.0, -40.0}, {0.7}), {0.0},
         {1.725772148301133190599964}, {0.7236472674}, 8, 7, 12, {0x1.b9cc34194d103p+0}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        LogSumExp f = c.f;
        Newton newton(f, settingsOf(goal));
        newton.set(c.start, evaluated(f, c.start));
        int fullSteps = 0;
        while (newton.test() == qel::NewtonTest::keepGoing) {
            std::vector<double> const before = newton.x();
            qel::NewtonStep const step = newton.iterate();
            ASSERT_FALSE(qel::stalled(step)) << "after " << newton.iterations() << " steps";
            EXPECT_EQ(step == qel::NewtonStep::full, newton.fullStep());
            fullSteps += newton.fullStep();
            for (std::size_t j = 0; j < before.size(); ++j)
                EXPECT_BITS_EQ(newton.x()[j] - before[j], newton.step()[j]);
        }
        EXPECT_EQ(qel::NewtonTest::converged, newton.test());
        EXPECT_EQ(c.iterations, newton.iterations());
        EXPECT_EQ(c.fullSteps, fullSteps);
        EXPECT_EQ(c.evaluations, f.evaluations);
        expectSameBits(c.bits, newton.x());
        expectSamePoint(evaluated(f, newton.x()), newton.point());
        // The residual within the goal leaves x within goal / curvature of
        // the minimum, and the gradient's own rounding a few ulps more.
        for (std::size_t j = 0; j < c.minimum.size(); ++j)
            EXPECT_NEAR(c.minimum[j], newton.x()[j],
                        16 * DBL_EPSILON / c.curvature[j] + 4 * DBL_EPSILON * std::fabs(c.minimum[j]));

        // dampedNewton, a loop over the same steps, gives the same bits.
        LogSumExp g = c.f;
        std::vector<double> x = c.start;
        Point at = evaluated(g, x);
        qel::DampedNewtonResult const result = qel::dampedNewton(g, x, at, settingsOf(goal), never);
        EXPECT_EQ(qel::NewtonStop::converged, result.stop);
        EXPECT_EQ(c.iterations, result.iterations);
        expectSameBits(c.bits, x);
        expectSamePoint(newton.point(), at);
        expectSameBits(newton.step(), result.step);
    }
}

// A Hessian singular along one direction (the function does not change
// there) does not factor: the ridge makes it, and the steps converge in the
// other directions while leaving the flat one, up to the ridge's rounding.
// The ridge's size is in the bits.
TEST(DampedNewton, RidgeStepsAcrossAFlatDirection)
{
    struct Case {
        char const* name;
        std::vector<std::vector<double>> rows;
        std::vector<double> start;
        std::vector<double> curved; // the function's one direction
        std::vector<double> flat;   // along which it is constant
        double drift;               // how far x may move along flat: eps / ridge of the steps
        std::vector<double> bits;
    } const cases[] = {
        {"flat along y", {{1.0, 0.0}, {-1.0, 0.0}}, {2.0, 0.75}, {1.0, 0.0}, {0.0, 1.0}, 0.0,
         {0x1.62e42fefa39ebp-1, 0x1.8p-1}},
        {"flat along x - y", {{1.0, 1.0}, {-1.0, -1.0}}, {1.0, 1.5}, {1.0, 1.0}, {1.0, -1.0}, 1e-5,
         {0x1.8b90820a44fc8p-4, 0x1.31721fae5aff7p-1}},
    };
    double const t = 0.6;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        LogSumExp f(c.rows, {0.0, 0.0}, {t * c.curved[0], t * c.curved[1]});
        Point const start = evaluated(f, c.start);
        std::vector<double> factor = start.hessian;
        ASSERT_FALSE(qel::choleskyFactor(factor.data(), 2, qel::damped_newton::pivotShare));
        Newton newton(f, settingsOf(goal));
        newton.set(c.start, start);
        runOut(newton);
        EXPECT_EQ(qel::NewtonTest::converged, newton.test());
        std::vector<double> const& x = newton.x();
        expectSameBits(c.bits, x);
        double const along = c.curved[0] * x[0] + c.curved[1] * x[1];
        EXPECT_NEAR(std::atanh(t), along, 32 * DBL_EPSILON / (1 - t * t));
        double const flatBefore = c.flat[0] * c.start[0] + c.flat[1] * c.start[1];
        double const flatAfter = c.flat[0] * x[0] + c.flat[1] * x[1];
        if (c.drift == 0.0)
            EXPECT_BITS_EQ(flatBefore, flatAfter);
        else
            EXPECT_NEAR(flatBefore, flatAfter, c.drift);
    }
}

// test() stops at maxIterations steps exactly, unless that step converged;
// dampedNewton stops there too, at the same point.
TEST(DampedNewton, StopsAtTheIterationLimit)
{
    // logistic(-8, 0.6) converges in 9 steps.
    struct Case {
        int maxIterations;
        qel::NewtonTest test;
        int iterations;
    } const cases[] = {
        {0, qel::NewtonTest::iterationLimit, 0}, {1, qel::NewtonTest::iterationLimit, 1},
        {4, qel::NewtonTest::iterationLimit, 4}, {8, qel::NewtonTest::iterationLimit, 8},
        {9, qel::NewtonTest::converged, 9},      {20, qel::NewtonTest::converged, 9},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.maxIterations);
        LogSumExp f = logistic(-8.0, 0.6);
        std::vector<double> const start = {0.0};
        Newton newton(f, settingsOf(goal, c.maxIterations));
        newton.set(start, evaluated(f, start));
        runOut(newton);
        EXPECT_EQ(c.test, newton.test());
        EXPECT_EQ(c.iterations, newton.iterations());
        if (c.iterations == 0)
            expectSameBits(start, newton.x());

        LogSumExp g = logistic(-8.0, 0.6);
        std::vector<double> x = start;
        Point at = evaluated(g, x);
        qel::DampedNewtonResult const result = qel::dampedNewton(g, x, at, settingsOf(goal, c.maxIterations), never);
        EXPECT_EQ(c.test == qel::NewtonTest::converged ? qel::NewtonStop::converged : qel::NewtonStop::iterationLimit,
                  result.stop);
        EXPECT_EQ(c.iterations, result.iterations);
        expectSameBits(newton.x(), x);
        expectSamePoint(newton.point(), at);
    }
}

// The line search's rules on a function flat to the last bit, from 1 to 0
// along one axis (Newton's predicted decrease 1, or 4 where a Hessian of
// 1/4 makes the step 4): a step stands where the decrease is lost in
// rounding only if the residual falls and the value is no worse than
// rounding could make it, and near the rounding only the full step is
// judged so; and the stalls, each of which leaves the point as it was.
TEST(DampedNewton, StallsOrStepsByTheLineSearchsRules)
{
    struct Case {
        char const* name;
        Flat f;
        std::vector<double> start;
        qel::NewtonStep step;
        int evaluations; // after the start's
        std::vector<double> end;
    } const cases[] = {
        {"NaN Hessian", {0.0, true, NAN, {0.0, 0.0}}, {1.0, 0.0}, qel::NewtonStep::noDirection, 0, {1.0, 0.0}},
        {"zero gradient, residual not", {0.0, false, 1.0, {0.0, 0.0}}, {0.0, 0.0}, qel::NewtonStep::noDescent, 0,
         {0.0, 0.0}},
        {"no decrease, no noise", {0.0, true, 1.0, {0.0, 0.0}}, {1.0, 0.0}, qel::NewtonStep::noAcceptedStep, 41,
         {1.0, 0.0}},
        {"within the noise, residual stays", {2.0, false, 1.0, {0.0, 0.0}}, {1.0, 0.0},
         qel::NewtonStep::noAcceptedStep, 1, {1.0, 0.0}},
        // halved until the prediction is within the noise: 1 .. 2^-7
        {"near the noise, residual stays", {0.01, false, 1.0, {0.0, 0.0}}, {1.0, 0.0},
         qel::NewtonStep::noAcceptedStep, 8, {1.0, 0.0}},
        {"within the noise, residual falls", {2.0, true, 1.0, {0.0, 0.0}}, {1.0, 0.0}, qel::NewtonStep::full, 1,
         {0.0, 0.0}},
        {"near the noise, residual falls", {0.01, true, 1.0, {0.0, 0.0}}, {1.0, 0.0}, qel::NewtonStep::full, 1,
         {0.0, 0.0}},
        // A value worse by 500 and 1250 times the noise: within what
        // rounding can do to it, and beyond.
        {"worse within the rounding's reach", {2.0, true, 1.0, {0.0, 0.0}, 1000.0}, {1.0, 0.0},
         qel::NewtonStep::full, 1, {0.0, 0.0}},
        {"worse beyond it", {2.0, true, 1.0, {0.0, 0.0}, 2500.0}, {1.0, 0.0}, qel::NewtonStep::noAcceptedStep, 1,
         {1.0, 0.0}},
        // The full step lands at -3 and its half at -1, their residuals no
        // lower; the quarter at the minimum is not judged by the residual,
        // only 2^-9 of the step, whose prediction is within the noise, is;
        // then its Hessian.
        {"near the noise, only the full step judged", {0.01, true, 0.25, {0.0, 0.0}}, {1.0, 0.0},
         qel::NewtonStep::damped, 11, {1.0 - 0x1p-7, 0.0}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Flat f = c.f;
        Point const start = evaluated(f, c.start);
        f.evaluations = 0;
        qel::DampedNewton<Flat, Point> newton(f, settingsOf(0.0));
        newton.set(c.start, start);
        ASSERT_EQ(qel::NewtonTest::keepGoing, newton.test());
        EXPECT_EQ(c.step, newton.iterate());
        EXPECT_EQ(c.evaluations, f.evaluations);
        expectSameBits(c.end, newton.x());
        if (qel::stalled(c.step)) {
            expectSamePoint(start, newton.point());
            EXPECT_TRUE(newton.step().empty());
            EXPECT_EQ(0, newton.iterations());

            Flat g = c.f;
            std::vector<double> x = c.start;
            Point at = start;
            EXPECT_EQ(qel::NewtonStop::stalled, qel::dampedNewton(g, x, at, settingsOf(0.0), never).stop);
            expectSameBits(c.start, x);
        } else {
            EXPECT_EQ(1, newton.iterations());
        }
    }
}

// A caller that stops on its own test loses nothing: stepping on from
// there, or from a copy taken there, ends on the bits of a run straight
// through, as does a used object set() again. dampedNewton's observer sees
// each step as the object has it, and stops it as the caller's test would.
TEST(DampedNewton, CallerStopsAndResumesIt)
{
    std::vector<double> const start = {-2.0, 2.0};
    LogSumExp f = coshes(0.99, -0.6);
    Newton straight(f, settingsOf(goal));
    straight.set(start, evaluated(f, start));
    runOut(straight);

    Newton paused(f, settingsOf(goal));
    paused.set(start, evaluated(f, start));
    while (paused.test() == qel::NewtonTest::keepGoing && paused.point().residual > 1e-3)
        ASSERT_FALSE(qel::stalled(paused.iterate()));
    ASSERT_EQ(qel::NewtonTest::keepGoing, paused.test());
    int const stoppedAt = paused.iterations();
    ASSERT_GT(stoppedAt, 0);
    ASSERT_LT(stoppedAt, straight.iterations());
    Newton copy = paused;
    runOut(paused);
    runOut(copy);
    for (Newton const* resumed : {&paused, &copy}) {
        EXPECT_EQ(straight.iterations(), resumed->iterations());
        expectSameBits(straight.x(), resumed->x());
        expectSamePoint(straight.point(), resumed->point());
    }
    copy.set(start, evaluated(f, start));
    EXPECT_EQ(0, copy.iterations());
    EXPECT_TRUE(copy.step().empty());
    runOut(copy);
    EXPECT_EQ(straight.iterations(), copy.iterations());
    expectSameBits(straight.x(), copy.x());

    for (int stopAt : {1, stoppedAt, straight.iterations() - 1}) {
        SCOPED_TRACE(stopAt);
        Newton stepped(f, settingsOf(goal));
        stepped.set(start, evaluated(f, start));
        std::vector<double> x = start;
        Point at = evaluated(f, x);
        std::vector<double> before = start;
        auto const observe = [&](std::vector<double> const& now, Point const& point, qel::DampedNewtonResult const& r) {
            EXPECT_FALSE(qel::stalled(stepped.iterate()));
            EXPECT_EQ(stepped.iterations(), r.iterations);
            EXPECT_EQ(stepped.fullStep(), r.fullStep);
            expectSameBits(stepped.step(), r.step);
            expectSameBits(stepped.x(), now);
            expectSamePoint(stepped.point(), point);
            for (std::size_t j = 0; j < now.size(); ++j)
                EXPECT_BITS_EQ(now[j] - before[j], r.step[j]);
            before = now;
            return r.iterations == stopAt;
        };
        qel::DampedNewtonResult const result = qel::dampedNewton(f, x, at, settingsOf(goal), observe);
        EXPECT_EQ(qel::NewtonStop::observed, result.stop);
        EXPECT_EQ(stopAt, result.iterations);
        expectSameBits(stepped.x(), x);
        expectSamePoint(stepped.point(), at);
    }
}

// polish() takes Newton's full step with no line search, x + direction as
// the driver's own loop took it, and keeps it only when the residual falls.
TEST(DampedNewton, PolishKeepsAFullStepOnlyWhenItLowersTheResidual)
{
    struct Case {
        char const* name;
        std::vector<double> start;
        bool kept;
    } const cases[] = {
        {"near the minimum", {0.5, -0.3}, true},
        {"overshooting", {3.0, 0.0}, false}, // to about -98: tanh's residual 1
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        LogSumExp f = coshes(0.0, 0.0);
        Point const start = evaluated(f, c.start);
        Newton newton(f, settingsOf(goal, 0));
        newton.set(c.start, start);
        EXPECT_EQ(c.kept, newton.polish());
        if (c.kept) {
            std::vector<double> factor, direction(2);
            ASSERT_TRUE(qel::damped_newton::newtonDirection(start.hessian, start.gradient, 2, factor, direction));
            std::vector<double> const x = {c.start[0] + direction[0], c.start[1] + direction[1]};
            expectSameBits(x, newton.x());
            expectSamePoint(evaluated(f, x), newton.point());
            EXPECT_LT(newton.point().residual, start.residual);
            EXPECT_EQ(1, newton.iterations()); // beyond maxIterations: the caller bounds polishing
            EXPECT_TRUE(newton.fullStep());
            EXPECT_BITS_EQ(x[0] - c.start[0], newton.step()[0]);
            EXPECT_BITS_EQ(x[1] - c.start[1], newton.step()[1]);
        } else {
            expectSameBits(c.start, newton.x());
            expectSamePoint(start, newton.point());
            EXPECT_EQ(0, newton.iterations());
            EXPECT_TRUE(newton.step().empty());
        }
    }
}

// Where the function is flat to its last bit the line search stalls, yet
// polish() still reaches the minimum the residual shows; there it stops,
// having nothing to gain. A Hessian with no direction gives nothing to try.
TEST(DampedNewton, PolishGoesOnWhereTheLineSearchStalls)
{
    Flat f{0.0, true, 1.0, {0.25, -0.5}};
    std::vector<double> const start = {1.0, 2.0};
    qel::DampedNewton<Flat, Point> newton(f, settingsOf(0.0));
    newton.set(start, evaluated(f, start));
    ASSERT_EQ(qel::NewtonStep::noAcceptedStep, newton.iterate());
    ASSERT_TRUE(newton.polish());
    expectSameBits(f.minimum, newton.x());
    EXPECT_EQ(1, newton.iterations());
    EXPECT_EQ(qel::NewtonTest::converged, newton.test());
    EXPECT_FALSE(newton.polish());
    expectSameBits(f.minimum, newton.x());
    EXPECT_EQ(1, newton.iterations());

    Flat nan{0.0, true, NAN, {0.0}};
    qel::DampedNewton<Flat, Point> stuck(nan, settingsOf(0.0));
    stuck.set({1.0}, evaluated(nan, {1.0}));
    nan.evaluations = 0;
    EXPECT_FALSE(stuck.polish());
    EXPECT_EQ(0, nan.evaluations);
    EXPECT_BITS_EQ(1.0, stuck.x()[0]);
}

} // namespace

namespace {

// Far out on a flat tail of a skewed logistic the Hessian has all but
// vanished and Newton's step is some 1e14 long: halving it back to where the
// minimum is takes more trials than the line search has. Cut to maxStep
// first, it converges; uncut, it stalls at its first point.
TEST(DampedNewton, LongestStepCutsAStepFromAFlatTail)
{
    double const logPrior = std::log(39.810717055349734);
    double const t = 0.01;
    double const minimum = std::log(t / (1.0 - t)) - logPrior;
    for (double maxStep : {static_cast<double>(INFINITY), 2048.0, 64.0}) {
        SCOPED_TRACE(maxStep);
        LogSumExp f = logistic(logPrior, t);
        qel::DampedNewtonSettings settings = settingsOf(goal);
        settings.maxStep = maxStep;
        Newton newton(f, settings);
        std::vector<double> const start = {-40.0};
        newton.set(start, evaluated(f, start));
        qel::NewtonStep const first = newton.iterate();
        if (std::isinf(maxStep)) {
            EXPECT_EQ(qel::NewtonStep::noAcceptedStep, first);
            EXPECT_BITS_EQ(start[0], newton.x()[0]);
            continue;
        }
        EXPECT_EQ(qel::NewtonStep::damped, first); // a cut step is never Newton's full one
        runOut(newton);
        EXPECT_EQ(qel::NewtonTest::converged, newton.test());
        EXPECT_NEAR(minimum, newton.x()[0], 1e-12);
    }
}

// A ridge of the caller's shape on the same flat tail: its first step, mu
// times the shape where the Hessian is all but gone, has a sensible length,
// and the iteration converges where Newton's own step stalls. With no share
// at first it leaves a quadratic's Newton step as it is: one full step.
TEST(DampedNewton, AShapedRidgeStepsOffAFlatTail)
{
    double const logPrior = std::log(39.810717055349734);
    double const t = 0.01;
    LogSumExp f = logistic(logPrior, t);
    qel::DampedNewtonSettings settings = settingsOf(goal);
    settings.ridgeShape = {0.25};
    settings.ridgeShare = 1e-2;
    Newton newton(f, settings);
    std::vector<double> const start = {-40.0};
    newton.set(start, evaluated(f, start));
    EXPECT_FALSE(qel::stalled(newton.iterate()));
    runOut(newton);
    EXPECT_EQ(qel::NewtonTest::converged, newton.test());
    EXPECT_NEAR(std::log(t / (1.0 - t)) - logPrior, newton.x()[0], 1e-12);

    Quadratic q{{4.0, 1.0, 1.0, 3.0}, {1.5, -3.0}};
    qel::DampedNewtonSettings exact = settingsOf(goal);
    exact.ridgeShape = {4.0, 1.0, 1.0, 3.0};
    qel::DampedNewton<Quadratic, Point> direct(q, exact);
    direct.set({0.0, 0.0}, evaluated(q, {0.0, 0.0}));
    EXPECT_EQ(qel::NewtonStep::full, direct.iterate());
    EXPECT_EQ(qel::NewtonTest::converged, direct.test());
}

} // namespace
