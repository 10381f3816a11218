// The penalised fit, held to its optimum condition measured in long double
// from the weights alone, over generated problems; to its limits (the prior
// as theta grows, the exact fit as it vanishes); to an independent Newton
// in long double on tiny problems; and to bits that no thread count changes.

#include "MaxentChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using maxent_checks::Kind;
using maxent_checks::Problem;

// Column j of p, the rows from j * rows on, belongs with results[j]; both follow the order of the
// thetas passed in.
struct Fitted {
    std::vector<double> p; // rows x thetas
    std::vector<qel::MaxentResult> results;
};

// Runs the whole scan of thetas in one call to the solver. An exception from it passes through,
// which the refusal test relies on.
Fitted penalised(Problem const& problem, std::vector<double> const& targets, std::vector<double> const& sigma,
                 std::vector<double> const& thetas, qel::MaxentOptions const& options = {})
{
    Fitted f;
    // The solver writes through a raw pointer, so the storage must have its full size first. The
    // fill of -1 is no possible weight: an entry left unwritten fails the check p[i] >= 0 in
    // expectOptimum.
    f.p.assign(problem.rows * thetas.size(), -1.0);
    f.results.resize(thetas.size());
    qel::maxentWeightsPenalised(problem.view(), targets.data(), sigma.data(), thetas.data(), thetas.size(),
                                f.p.data(), f.results.data(), options);
    return f;
}

// Each column's range over the rows with weight, 1 where it is constant.
double rangeOf(Problem const& problem, std::size_t k)
{
    double lo = INFINITY, hi = -INFINITY;
    for (std::size_t i = 0; i < problem.rows; ++i)
        if (problem.carries(i)) {
            lo = std::fmin(lo, problem.at(i, k));
            hi = std::fmax(hi, problem.at(i, k));
        }
    // The result is never 0, so the tolerances and sigmas scaled by it stay positive. With no row
    // carrying weight, lo and hi keep their infinities and this also gives 1.
    return hi > lo ? hi - lo : 1.0;
}

// Answer j of a fit meets the condition of its optimum, t_k - p'f_k = theta
// sigma_k^2 lambda_k, within tolerance of each range; its weights are a
// distribution on the rows with prior weight; its chi2 is theirs.
void expectOptimum(Problem const& problem, std::vector<double> const& targets, std::vector<double> const& sigma,
                   double theta, Fitted const& f, std::size_t j, double tolerance)
{
    qel::MaxentResult const& r = f.results[j];
    double const* p = f.p.data() + j * problem.rows;
    // A fatal assertion leaves only this function: the caller goes on to its next theta.
    ASSERT_EQ(qel::MaxentStatus::converged, r.status) << r.message;
    // Compared exactly, since the result must carry the caller's own theta; this catches answers
    // of a scan returned in another order.
    EXPECT_EQ(theta, r.theta);
    long double total = 0.0L;
    for (std::size_t i = 0; i < problem.rows; ++i) {
        ASSERT_GE(p[i], 0.0);
        if (!problem.carries(i)) {
            ASSERT_EQ(0.0, p[i]);
        }
        total += p[i];
    }
    EXPECT_NEAR(1.0, static_cast<double>(total), 1e-13);
    long double chi2 = 0.0L;
    for (std::size_t k = 0; k < problem.cols; ++k) {
        // Summing p_i (t - f_i) rather than subtracting p'f from t avoids cancellation where t is
        // large beside the gap, and a total off 1 by rounding adds an error in proportion to the
        // gap, not to t.
        long double gap = 0.0L; // t - p'f
        for (std::size_t i = 0; i < problem.rows; ++i)
            gap += static_cast<long double>(p[i]) * (targets[k] - static_cast<long double>(problem.at(i, k)));
        // With theta 10, sigma 0.5 and lambda 0.2 the pull is 10 * 0.25 * 0.2 = 0.5, so the mean
        // must fall short of its target by 0.5, and the column adds (0.5 / 0.5)^2 = 1 to chi2.
        long double const pull = static_cast<long double>(theta) * sigma[k] * sigma[k] * r.lambda[k];
        EXPECT_LE(std::fabs(static_cast<double>(gap - pull)), tolerance * rangeOf(problem, k))
            << "column " << k << ", theta " << theta << ": " << r.message;
        chi2 += (gap / sigma[k]) * (gap / sigma[k]);
    }
    // The 1 added to chi2 makes the tolerance absolute for a chi2 near 0 and relative for a large
    // one.
    EXPECT_NEAR(static_cast<double>(chi2), r.chi2, 1e-9 * (1.0 + r.chi2));
}

TEST(MaxentPenalised, EveryAnswerMeetsItsOptimumCondition)
{
    // All trials draw from this one generator, so a draw added or moved changes every problem
    // after it.
    std::mt19937_64 rng(20270101);
    // Three rows is the least that works with form 3 below: zeroing rows 0, 3, 6 and so on still
    // leaves rows 1 and 2 with weight.
    std::uniform_int_distribution<int> rows(3, 300), cols(1, 6), kinds(0, 3), shape(0, 5);
    std::uniform_real_distribution<double> uniform, decades(-3.0, 3.0);
    for (int trial = 0; trial < 300; ++trial) {
        std::size_t const n = static_cast<std::size_t>(rows(rng));
        std::size_t const K = static_cast<std::size_t>(cols(rng));
        Problem p = maxent_checks::generated(rng, n, K, static_cast<Kind>(kinds(rng)), uniform(rng) < 0.6);
        int const form = shape(rng);
        // With K = 4 the last column becomes column 0 plus twice column 2; with K = 2 it is three
        // times column 0. The covariance is then singular, but the penalty's positive diagonal
        // still leaves a single optimum.
        if (form == 1 && K >= 2) // rank-deficient: a column the sum of two others
            for (std::size_t i = 0; i < n; ++i)
                p.features[(K - 1) * n + i] = p.at(i, 0) + 2.0 * p.at(i, K - 2 == 0 ? 0 : K - 2);
        // No weights can move the mean of this column, so its gap is fixed at t - 3.5 and its
        // lambda must absorb all of it.
        if (form == 2) // a constant column
            std::fill(p.features.begin(), p.features.begin() + static_cast<std::ptrdiff_t>(n), 3.5);
        if (form == 3 && !p.prior.empty()) // rows without prior weight
            for (std::size_t i = 0; i < n; i += 3)
                p.prior[i] = 0.0;
        if (form == 3 && p.prior.empty())
            p.prior.assign(n, 1.0);
        if (form == 3)
            p.prior[1] = 2.0;
        // Targets about the rows' values, some beyond them.
        std::vector<double> targets(K), sigma(K);
        // This must follow the changes of form above, because the ranges depend on both features
        // and prior. A lowest value of 2 and a range of 10 give targets from -1 to 15, and sigmas
        // from 1 to 100.
        for (std::size_t k = 0; k < K; ++k) {
            double const range = rangeOf(p, k);
            double lo = INFINITY;
            for (std::size_t i = 0; i < n; ++i)
                lo = std::fmin(lo, p.at(i, k));
            targets[k] = lo + range * (1.6 * uniform(rng) - 0.3);
            sigma[k] = range * std::pow(10.0, 2.0 * uniform(rng) - 1.0);
        }
        std::vector<double> thetas = {std::pow(10.0, decades(rng))};
        if (trial % 3 == 0) // a scan over the decades, out of order
            thetas = {1e-2, 1e3, 1.0, 10.0, 1e-3, 0.1, 100.0};
        Fitted const f = penalised(p, targets, sigma, thetas);
        for (std::size_t j = 0; j < thetas.size(); ++j) {
            SCOPED_TRACE("trial " + std::to_string(trial) + ", theta " + std::to_string(thetas[j]));
            expectOptimum(p, targets, sigma, thetas[j], f, j, 1e-11);
        }
    }
}

TEST(MaxentPenalised, LargeThetaGivesThePriorAndSmallTheExactFit)
{
    std::mt19937_64 rng(7);
    Problem const p = maxent_checks::generated(rng, 400, 3, Kind::skewed, true);
    std::vector<double> const targets = maxent_checks::interiorTargets(rng, p);
    std::vector<double> sigma(3);
    for (std::size_t k = 0; k < 3; ++k)
        sigma[k] = 0.1 * rangeOf(p, k);
    // Answer 0 is the prior's limit and answer 1 the exact fit's. With sigma a tenth of the range,
    // theta 1e14 holds lambda times range to about 1e-12, so the weights barely leave the prior.
    Fitted const f = penalised(p, targets, sigma, {1e14, 1e-12});
    double total = 0.0;
    for (double q : p.prior)
        total += q;
    for (std::size_t i = 0; i < p.rows; ++i)
        EXPECT_NEAR(p.prior[i] / total, f.p[i], 1e-12 * p.prior[i] / total) << i;
    // Relative entropy is of second order in the departure from the prior, so shifts near 1e-12
    // leave it near 1e-24.
    EXPECT_LE(f.results[0].relativeEntropy, 1e-20);
    // The reference is the solver without a penalty; its weights are compared with the second
    // column of f.p, hence the offset of p.rows.
    maxent_checks::Solved const exact = maxent_checks::solve(p, targets);
    ASSERT_EQ(qel::MaxentStatus::converged, exact.result.status);
    for (std::size_t i = 0; i < p.rows; ++i)
        EXPECT_NEAR(exact.p[i], f.p[p.rows + i], 1e-8 * exact.p[i]) << i;
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(exact.result.lambda[k], f.results[1].lambda[k], 1e-7 * std::fabs(exact.result.lambda[k]));
    EXPECT_LE(f.results[1].residual, 1e-10);
}

// The penalised dual minimised in long double by plain Newton with Gaussian
// elimination: lambda for rows f (n x K, column-major), prior q.
std::vector<long double> longDoubleLambda(Problem const& p, std::vector<double> const& t, std::vector<double> const& s,
                                          double theta)
{
    std::size_t const K = p.cols;
    // The value is log sum q_i exp(lambda'(f_i - t)) plus half the sum of theta sigma_k^2
    // lambda_k^2. Its gradient is p'f - t + theta sigma^2 lambda, which is zero exactly where
    // expectOptimum's condition holds.
    auto const dual = [&](std::vector<long double> const& l) {
        // The largest exponent is taken out before exponentiating, so no term can overflow, and is
        // added back after the logarithm.
        long double top = -INFINITY;
        std::vector<long double> e(p.rows);
        for (std::size_t i = 0; i < p.rows; ++i) {
            e[i] = 0.0L;
            for (std::size_t k = 0; k < K; ++k)
                e[i] += l[k] * (p.at(i, k) - t[k]);
            top = std::max(top, e[i]);
        }
        long double z = 0.0L, penalty = 0.0L;
        for (std::size_t i = 0; i < p.rows; ++i)
            z += (p.prior.empty() ? 1.0L : p.prior[i]) * std::exp(e[i] - top);
        for (std::size_t k = 0; k < K; ++k)
            penalty += 0.5L * theta * s[k] * s[k] * l[k] * l[k];
        return top + std::log(z) + penalty;
    };
    std::vector<long double> lambda(K, 0.0L);
    // There is no test of convergence: all 200 steps run, and once no step is accepted lambda
    // stays as it is.
    for (int step = 0; step < 200; ++step) {
        std::vector<long double> e(p.rows);
        long double top = -INFINITY;
        for (std::size_t i = 0; i < p.rows; ++i) {
            long double x = 0.0L;
            for (std::size_t k = 0; k < K; ++k)
                x += lambda[k] * (p.at(i, k) - t[k]);
            e[i] = x;
            top = std::max(top, x);
        }
        long double z = 0.0L;
        // These gather the weighted first and second moments of f - t. Dividing by z cancels the
        // factor exp(-top), and subtracting m m' below turns the second moments into the
        // covariance, which the shift by t does not alter.
        std::vector<long double> m(K, 0.0L), h(K * K, 0.0L);
        for (std::size_t i = 0; i < p.rows; ++i) {
            long double const w = (p.prior.empty() ? 1.0L : p.prior[i]) * std::exp(e[i] - top);
            z += w;
            for (std::size_t k = 0; k < K; ++k) {
                m[k] += w * (p.at(i, k) - t[k]);
                for (std::size_t l = 0; l < K; ++l)
                    h[k * K + l] += w * (p.at(i, k) - t[k]) * (p.at(i, l) - t[l]);
            }
        }
        std::vector<long double> g(K), a(K * K);
        for (std::size_t k = 0; k < K; ++k) {
            m[k] /= z;
            g[k] = m[k] + theta * static_cast<long double>(s[k]) * s[k] * lambda[k];
        }
        for (std::size_t k = 0; k < K; ++k)
            for (std::size_t l = 0; l < K; ++l)
                a[k * K + l] = h[k * K + l] / z - m[k] * m[l] + (k == l ? theta * static_cast<long double>(s[k]) * s[k] : 0.0L);
        // No pivoting is needed, since the covariance is positive semidefinite and the penalty
        // adds a positive diagonal. The gradient g is reduced along with a, and back substitution
        // then leaves the Newton step in it.
        for (std::size_t c = 0; c < K; ++c) // elimination; a is positive definite
            for (std::size_t r = c + 1; r < K; ++r) {
                long double const f = a[r * K + c] / a[c * K + c];
                for (std::size_t l = c; l < K; ++l)
                    a[r * K + l] -= f * a[c * K + l];
                g[r] -= f * g[c];
            }
        // The index is unsigned, so it is tested before it is decremented: the body sees K - 1
        // down to 0.
        for (std::size_t c = K; c-- > 0;) {
            for (std::size_t l = c + 1; l < K; ++l)
                g[c] -= a[c * K + l] * g[l];
            g[c] /= a[c * K + c];
        }
        // Halved until the dual does not rise: plain Newton overshoots on
        // the tail of a target beyond the rows.
        long double const before = dual(lambda);
        // At most 40 lengths are tried, from 1 down to 2^-39, about 1.8e-12.
        for (long double alpha = 1.0L; alpha > 1e-12L; alpha *= 0.5L) {
            std::vector<long double> next(K);
            for (std::size_t k = 0; k < K; ++k)
                next[k] = lambda[k] - alpha * g[k];
            // Equality is accepted, so that steps near the optimum, too small to change the dual's
            // rounded value, can still refine lambda.
            if (dual(next) <= before) {
                lambda = next;
                break;
            }
        }
    }
    return lambda;
}

TEST(MaxentPenalised, AgreesWithNewtonInLongDouble)
{
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> uniform;
    for (int trial = 0; trial < 40; ++trial) {
        std::size_t const K = 1 + trial % 3;
        Problem const p = maxent_checks::generated(rng, 6 + trial % 5, K, Kind::uniform, trial % 2 == 0);
        std::vector<double> targets(K), sigma(K);
        for (std::size_t k = 0; k < K; ++k) {
            double lo = INFINITY;
            for (std::size_t i = 0; i < p.rows; ++i)
                lo = std::fmin(lo, p.at(i, k));
            targets[k] = lo + rangeOf(p, k) * (1.4 * uniform(rng) - 0.2);
            sigma[k] = rangeOf(p, k) * (0.05 + uniform(rng));
        }
        double const theta = std::pow(10.0, 4.0 * uniform(rng) - 2.0);
        Fitted const f = penalised(p, targets, sigma, {theta});
        expectOptimum(p, targets, sigma, theta, f, 0, 1e-11);
        std::vector<long double> const reference = longDoubleLambda(p, targets, sigma, theta);
        // Lambda has the unit of one over its column's range, so 1 / range serves as a floor for a
        // lambda near 0: with range 4 and lambda 0 the tolerance is 2.5e-10.
        for (std::size_t k = 0; k < K; ++k)
            EXPECT_NEAR(static_cast<double>(reference[k]), f.results[0].lambda[k],
                        1e-9 * (std::fabs(static_cast<double>(reference[k])) + 1.0 / rangeOf(p, k)))
                << "trial " << trial << ", column " << k;
    }
}

TEST(MaxentPenalised, BitsDoNotDependOnTheThreads)
{
    std::mt19937_64 rng(5);
    Problem const p = maxent_checks::generated(rng, 200000, 4, Kind::normal, true);
    std::vector<double> targets = maxent_checks::interiorTargets(rng, p);
    targets[3] += 0.2 * rangeOf(p, 3); // one beyond the rows' values
    std::vector<double> sigma(4);
    for (std::size_t k = 0; k < 4; ++k)
        sigma[k] = 0.1 * rangeOf(p, k);
    std::vector<double> const thetas = {1e-2, 1.0, 0.1};
    qel::MaxentOptions options;
    options.threads = 1;
    Fitted const one = penalised(p, targets, sigma, thetas, options);
    options.threads = 8;
    Fitted const many = penalised(p, targets, sigma, thetas, options);
    // Comparing bytes is stricter than comparing values: it tells 0.0 from -0.0.
    EXPECT_EQ(0, std::memcmp(one.p.data(), many.p.data(), one.p.size() * sizeof(double)));
    for (std::size_t j = 0; j < thetas.size(); ++j) {
        // Checking the single-threaded answer is enough, as the other must have the same bits.
        expectOptimum(p, targets, sigma, thetas[j], one, j, 1e-11);
        EXPECT_EQ(0, std::memcmp(one.results[j].lambda.data(), many.results[j].lambda.data(), 4 * sizeof(double)));
        EXPECT_EQ(one.results[j].message, many.results[j].message);
    }
}

TEST(MaxentPenalised, RefusesSigmaAndThetaThatAreNotPositiveAndFinite)
{
    Problem const p = maxent_checks::fromRows({{0.0}, {1.0}, {2.0}});
    std::vector<double> const t = {0.5};
    // Each bad value is tried as sigma and as theta with the other valid, so neither check can
    // hide the other. NAN is listed because it fails every ordered comparison.
    for (double bad : std::vector<double>{0.0, -1.0, NAN, INFINITY}) {
        EXPECT_THROW(penalised(p, t, {bad}, {1.0}), std::invalid_argument) << bad;
        EXPECT_THROW(penalised(p, t, {1.0}, {bad}), std::invalid_argument) << bad;
    }
    EXPECT_THROW(penalised(p, t, {1.0}, {}), std::invalid_argument);
}

} // namespace

namespace {

// The covariance an answer reports, from its last evaluation, is that of
// the weights it returns, measured in long double about their means.
TEST(MaxentPenalised, CovarianceIsThatOfTheWeightsReturned)
{
    std::mt19937_64 rng(3);
    Problem p = maxent_checks::generated(rng, 3000, 4, Kind::skewed, true);
    // Features are stored by column, so entries 3000 to 5999 are column 1. Its gap to the target
    // -1.5 is 0.5 whatever the weights, and with sigma 0.05 its lambda must be 2000 at theta 0.1
    // and 20 at theta 10.
    std::fill(p.features.begin() + 3000, p.features.begin() + 6000, -2.0); // a constant column
    std::vector<double> const targets = {p.at(0, 0), -1.5, p.at(1, 2), p.at(2, 3)};
    std::vector<double> sigma(4);
    for (std::size_t k = 0; k < 4; ++k)
        sigma[k] = 0.05 * rangeOf(p, k);
    qel::MaxentOptions options;
    options.covariance = true;
    std::vector<double> const thetas = {0.1, 10.0};
    Fitted const f = penalised(p, targets, sigma, thetas, options);
    for (std::size_t j = 0; j < thetas.size(); ++j) {
        expectOptimum(p, targets, sigma, thetas[j], f, j, 1e-11);
        double const* w = f.p.data() + j * p.rows;
        // The means must be complete before any product is summed about them. They are not divided
        // by the weights' total, which expectOptimum holds to 1.
        std::vector<long double> mean(4, 0.0L);
        for (std::size_t k = 0; k < 4; ++k)
            for (std::size_t i = 0; i < p.rows; ++i)
                mean[k] += w[i] * static_cast<long double>(p.at(i, k));
        ASSERT_EQ(16u, f.results[j].covariance.size());
        for (std::size_t k = 0; k < 4; ++k)
            for (std::size_t l = 0; l < 4; ++l) {
                long double c = 0.0L;
                for (std::size_t i = 0; i < p.rows; ++i)
                    c += w[i] * (p.at(i, k) - mean[k]) * (p.at(i, l) - mean[l]);
                // Both (k, l) and (l, k) are visited, so each triangle of the reported matrix is
                // checked. Entries of the constant column must come out as 0 within the tolerance.
                EXPECT_NEAR(static_cast<double>(c), f.results[j].covariance[l * 4 + k],
                            1e-12 * rangeOf(p, k) * rangeOf(p, l))
                    << "theta " << thetas[j] << ", " << k << ", " << l;
            }
    }
}

} // namespace
