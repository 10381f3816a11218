// The weighting within intervals: over generated problems its answers meet
// the conditions of the optimum, measured in long double from the weights
// (the means within their intervals, each lambda 0 inside and of its end's
// sign at an end, the weights of the exponential form); point intervals are
// targets, to the bit; intervals the rows cannot reach are named.

#include "Conflict.h"
#include "MaxentChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using maxent_checks::Problem;

struct Within {
    qel::MaxentResult result;
    std::vector<double> p;
};

Within within(Problem const& problem, std::vector<double> const& lower, std::vector<double> const& upper,
              qel::MaxentOptions const& options = {})
{
    Within w;
    w.p.assign(problem.rows, -1.0);
    qel::maxentWeightsWithin(problem.view(), lower.data(), upper.data(), 1, w.p.data(), &w.result, options);
    return w;
}

double rangeOf(Problem const& problem, std::size_t k)
{
    double lo = INFINITY, hi = -INFINITY;
    for (std::size_t i = 0; i < problem.rows; ++i)
        if (problem.carries(i)) {
            lo = std::min(lo, problem.at(i, k));
            hi = std::max(hi, problem.at(i, k));
        }
    return hi > lo ? hi - lo : 1.0;
}

// The conditions of the optimum, on the weights returned.
void expectOptimal(Problem const& problem, std::vector<double> const& lower, std::vector<double> const& upper,
                   Within const& w, std::string const& what)
{
    qel::MaxentResult const& r = w.result;
    ASSERT_EQ(problem.cols, r.binding.size()) << what;
    long double total = 0.0L;
    for (double v : w.p)
        total += v;
    EXPECT_NEAR(1.0, static_cast<double>(total), 1e-13) << what;
    for (std::size_t k = 0; k < problem.cols; ++k) {
        long double mean = 0.0L;
        for (std::size_t i = 0; i < problem.rows; ++i)
            mean += static_cast<long double>(w.p[i]) * problem.at(i, k);
        double const m = static_cast<double>(mean / total);
        double const tol = 1e-10 * rangeOf(problem, k);
        std::string const at = what + ", column " + std::to_string(k) + " binding " + std::to_string(r.binding[k]);
        EXPECT_GE(m, lower[k] - tol) << at;
        EXPECT_LE(m, upper[k] + tol) << at;
        if (r.binding[k] == 0) {
            EXPECT_EQ(0.0, r.lambda[k]) << at;
        } else if (r.binding[k] < 0) {
            EXPECT_NEAR(lower[k], m, tol) << at;
            if (lower[k] < upper[k]) {
                EXPECT_GE(r.lambda[k] * rangeOf(problem, k), -1e-9) << at;
            }
        } else {
            EXPECT_NEAR(upper[k], m, tol) << at;
            if (lower[k] < upper[k]) {
                EXPECT_LE(r.lambda[k] * rangeOf(problem, k), 1e-9) << at;
            }
        }
    }
    // The exponential form: p_i = q_i exp(f_i . lambda - logNormaliser)
    // wherever the weighting gives weight (a face's rows with exit flag 2).
    for (std::size_t i = 0; i < problem.rows; ++i) {
        if (!(w.p[i] > 1e-300))
            continue;
        long double e = -static_cast<long double>(r.logNormaliser);
        for (std::size_t k = 0; k < problem.cols; ++k)
            if (r.lambda[k] != 0.0)
                e += static_cast<long double>(r.lambda[k]) * problem.at(i, k);
        long double const q = problem.prior.empty() ? 1.0L : problem.prior[i];
        EXPECT_NEAR(1.0, static_cast<double>(q * std::exp(e) / w.p[i]), 1e-8) << what << ", row " << i;
    }
}

TEST(MaxentIntervals, AnswersMeetTheConditionsOfTheOptimum)
{
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    int counts[4] = {0, 0, 0, 0}; // exit flags 1, 2, -1, and ends bound
    for (int trial = 0; trial < 400; ++trial) {
        std::size_t const K = 1 + rng() % 5;
        std::size_t const n = K + 2 + rng() % 40;
        Problem p;
        p.rows = n;
        p.cols = K;
        bool const grid = trial % 3 == 0;
        for (std::size_t v = 0; v < n * K; ++v)
            p.features.push_back(grid ? static_cast<double>(rng() % 4) : std::exp(2.0 * u(rng)) * 10.0 - 5.0);
        if (trial % 2 == 0)
            for (std::size_t i = 0; i < n; ++i)
                p.prior.push_back(i % 7 == 6 ? 0.0 : 0.1 + u(rng));
        // Intervals about the means of a random weighting: some narrow, some
        // wide, some open at an end, some a point.
        std::vector<double> lower(K), upper(K);
        std::vector<double> mix(n);
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            sum += mix[i] = p.carries(i) ? std::pow(u(rng), 3.0) : 0.0;
        for (std::size_t k = 0; k < K; ++k) {
            double c = 0.0;
            for (std::size_t i = 0; i < n; ++i)
                c += mix[i] * p.at(i, k);
            c /= sum;
            double const r = rangeOf(p, k);
            double const below = (trial % 11 == 0 ? -0.1 : u(rng) * 0.1) * r; // a hair beyond at times
            double const above = u(rng) * 0.2 * r;
            switch (rng() % 5) {
            case 0: lower[k] = -INFINITY, upper[k] = c + above; break;
            case 1: lower[k] = c - below, upper[k] = INFINITY; break;
            case 2: lower[k] = upper[k] = c; break;
            default: lower[k] = c - std::fabs(below), upper[k] = c + above; break;
            }
        }
        Within const w = within(p, lower, upper);
        std::string const what = "trial " + std::to_string(trial) + ": " + w.result.message;
        ASSERT_NE(qel::MaxentStatus::iterationLimit, w.result.status) << what;
        if (w.result.status == qel::MaxentStatus::infeasible) {
            ++counts[2];
            EXPECT_FALSE(w.result.conflict.empty()) << what;
            continue;
        }
        ++counts[w.result.status == qel::MaxentStatus::converged ? 0 : 1];
        for (int b : w.result.binding)
            counts[3] += b != 0 ? 1 : 0;
        expectOptimal(p, lower, upper, w, what);
    }
    EXPECT_GT(counts[0], 200);
    EXPECT_GT(counts[3], 200);
}

TEST(MaxentIntervals, PointIntervalsAreTargetsToTheBit)
{
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int trial = 0; trial < 50; ++trial) {
        std::size_t const K = 1 + rng() % 4, n = 10 + rng() % 30;
        Problem p;
        p.rows = n;
        p.cols = K;
        for (std::size_t v = 0; v < n * K; ++v)
            p.features.push_back(u(rng));
        std::vector<double> t(K, 0.0);
        for (std::size_t k = 0; k < K; ++k) {
            for (std::size_t i = 0; i < n; ++i)
                t[k] += p.at(i, k) * (i % 3 + 1.0);
            t[k] /= static_cast<double>(2 * n);
        }
        if (trial % 4 == 3) {
            // A constant column far from 0 with its own value as target:
            // its sum is its value times sum p, off by that value times
            // the rounding, and must not count as missed.
            for (std::size_t i = 0; i < n; ++i)
                p.features[i] = -7503872.0;
            t[0] = -7503872.0;
        }
        maxent_checks::Solved const exact = maxent_checks::solve(p, t);
        Within const w = within(p, t, t);
        ASSERT_EQ(exact.result.status, w.result.status) << w.result.message;
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_EQ(exact.p[i], w.p[i]) << "trial " << trial << ", row " << i;
        EXPECT_EQ(exact.result.lambda, w.result.lambda);
    }
}

// Four rows and four columns, so that the ends that bind can be more than
// the rows have freedom for: binding the lower end of column 0 last makes
// the bound ends contradict, and letting go the end bound first (column 3's)
// binds it again, round after round. The end to let go is column 2's.
TEST(MaxentIntervals, EndsThatDependOnEachOtherSettle)
{
    Problem p;
    p.rows = 4;
    p.cols = 4;
    p.features = {-9.275972843170166e-07, -9.2852860689163208e-07, -9.2666596174240112e-07, -9.2480331659317017e-07,
                  -9.3125, -9.375, -9.359375, -9.390625,
                  0.0004787445068359375, 0.00048065185546875, 0.000484466552734375, 0.000484466552734375,
                  184549376, 182452224, 182452224, 186646528};
    p.prior = {2, 1, 1, 1};
    std::vector<double> const lower = {-9.2666596174240112e-07, -9.3662500000000009, 0.00048315644264221194,
                                       183626373.12};
    std::vector<double> const upper = {INFINITY, -9.3662500000000009, 0.00048333525657653811, 183626693.12};
    Within const w = within(p, lower, upper);
    ASSERT_EQ(qel::MaxentStatus::converged, w.result.status) << w.result.message;
    expectOptimal(p, lower, upper, w, "dependent ends");
    EXPECT_EQ((std::vector<int>{-1, 1, 0, 1}), w.result.binding); // column 1 a point, lambda < 0
}

// Intervals a few 1e-10 of their ranges wide, each ending at a mean of
// positive weights over three rows (so the columns depend on each other):
// met, and no interval is named as beyond reach.
TEST(MaxentIntervals, NarrowIntervalsAboutAMeanAreMet)
{
    Problem p;
    p.rows = 3;
    p.cols = 3;
    p.features = {-52.3125, -52.5625, -52.375,
                  -9.3318521976470947e-07, -9.3411654233932495e-07, -9.3132257461547852e-07,
                  -0.000308990478515625, -0.0003070831298828125, -0.00030517578125};
    p.prior = {1, 0.125, 8};
    std::vector<double> const lower = {-52.375265957475911, -9.3142165148544376e-07, -0.00030532999241694535};
    std::vector<double> const upper = {-52.375265957446807, -9.314216514851185e-07, -0.00030532999241605717};
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_TRUE(qel::maxent::attainable(p.view(), lower.data(), upper.data(), {k})) << "column " << k;
    EXPECT_TRUE(qel::maxent::attainable(p.view(), lower.data(), upper.data(), {0, 1, 2}));
    Within const w = within(p, lower, upper);
    ASSERT_EQ(qel::MaxentStatus::converged, w.result.status) << w.result.message;
    expectOptimal(p, lower, upper, w, "narrow intervals");
}

TEST(MaxentIntervals, BitsDoNotDependOnTheThreads)
{
    std::mt19937_64 rng(9);
    std::normal_distribution<double> normal;
    Problem p;
    p.rows = 50000;
    p.cols = 3;
    for (std::size_t v = 0; v < p.rows * p.cols; ++v)
        p.features.push_back(normal(rng));
    std::vector<double> const lower = {0.2, -INFINITY, -0.1}, upper = {0.5, -0.1, 0.1};
    qel::MaxentOptions options;
    options.threads = 1;
    Within const one = within(p, lower, upper, options);
    ASSERT_EQ(qel::MaxentStatus::converged, one.result.status) << one.result.message;
    EXPECT_EQ((std::vector<int>{-1, 1, 0}), one.result.binding);
    for (std::size_t threads : {2u, 8u}) {
        options.threads = threads;
        Within const many = within(p, lower, upper, options);
        EXPECT_EQ(0, std::memcmp(one.p.data(), many.p.data(), one.p.size() * sizeof(double))) << threads;
        EXPECT_EQ(0, std::memcmp(one.result.lambda.data(), many.result.lambda.data(), 3 * sizeof(double))) << threads;
    }
}

TEST(MaxentIntervals, ThePriorWhereItsMeansLieInside)
{
    Problem const p = maxent_checks::fromRows({{0, 5}, {1, 3}, {2, 4}, {3, 1}}, {1, 2, 3, 4});
    Within const w = within(p, {1.0, -INFINITY}, {2.5, 4.0});
    EXPECT_EQ(qel::MaxentStatus::converged, w.result.status) << w.result.message;
    EXPECT_EQ((std::vector<int>{0, 0}), w.result.binding);
    EXPECT_EQ(0.0, w.result.relativeEntropy);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(p.prior[i] / 10.0, w.p[i], 1e-16);
    EXPECT_NE(std::string::npos, w.result.message.find("0 means are at an end of their intervals")) << w.result.message;
}

TEST(MaxentIntervals, IntervalsNoWeightingMeetsAreNamed)
{
    // x in {0, 1, 2} and y = 2 - x: x >= 1.5 and y >= 1 conflict; the
    // third column's interval is met by every row.
    Problem const p = maxent_checks::fromRows({{0, 2, 1}, {1, 1, 1}, {2, 0, 1}});
    qel::MaxentOptions named;
    named.names = {"x", "y", "one"};
    Within const w = within(p, {1.5, 1.0, 0.0}, {INFINITY, INFINITY, 2.0}, named);
    EXPECT_EQ(qel::MaxentStatus::infeasible, w.result.status);
    EXPECT_EQ((std::vector<std::size_t>{0, 1}), w.result.conflict);
    EXPECT_EQ((std::vector<std::size_t>{0, 1}), w.result.singleFixes);
    EXPECT_TRUE(std::isnan(w.p[0]));
    EXPECT_NE(std::string::npos, w.result.message.find("no weighting has its means within the intervals; no "
                                                       "weighting meets the intervals of x, y together"))
        << w.result.message;
    // Beyond a column's values.
    Within const beyond = within(p, {-INFINITY, 2.5, 0.0}, {INFINITY, 3.0, 2.0});
    EXPECT_EQ(qel::MaxentStatus::infeasible, beyond.result.status);
    EXPECT_EQ((std::vector<std::size_t>{1}), beyond.result.conflict);
}

} // namespace
