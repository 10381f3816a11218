// calibrateWeights over generated problems: the optimum's conditions on
// every interior answer, the infeasible verdicts against the tests' own
// feasibility programme, bits at any thread count and of m sets against m
// calls, and the distances against what they must agree with.

#include "CalibrationChecks.h"
#include "MaxentWeights.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using namespace calibration_checks;
using qel::CalibrationStatus;

namespace {

// One row of interiorCases: the recipe from which interiorProblem draws a fresh problem on each
// repeat. With 0, 0 standing for no bounds, a box that is truly [0, 0] cannot be written here.
struct Case {
    char const* method;
    std::size_t n;
    std::vector<Column> kinds;
    bool withScale;
    double L, U;       // bounds on g, or both 0 for none
    double atBounds;   // share of the generating g at a bound
};

// Every truncated and logit row carries bounds, because those methods are refused without them,
// and logit's must have 1 strictly inside, as 0.6 < 1 < 1.8 does. Sizes run from 3 units to
// 100,000.
std::vector<Case> const interiorCases = {
    {"raking", 3, {Column::constant, Column::continuous}, false, 0, 0, 0.0},
    {"raking", 500, {Column::constant, Column::category, Column::continuous}, true, 0, 0, 0.0},
    {"raking", 2000, {Column::constant, Column::category, Column::category, Column::skewed}, false, 0.85, 1.75, 0.2},
    {"raking", 20000, {Column::constant, Column::category, Column::continuous, Column::skewed}, true, 0.5, 2.0, 0.5},
    {"linear", 40, {Column::constant, Column::category, Column::continuous}, false, 0, 0, 0.0},
    {"linear", 3000, {Column::constant, Column::category, Column::skewed}, true, 0.8, 1.3, 0.3},
    {"truncated", 100000, {Column::constant, Column::category, Column::category, Column::continuous}, false, 0.7, 1.5,
     0.4},
    {"logit", 800, {Column::constant, Column::category, Column::continuous}, false, 0.6, 1.8, 0.1},
    {"logit", 30000, {Column::constant, Column::category, Column::skewed}, true, 0.5, 2.5, 0.5},
};

// Takes the totals from weights g d with g inside the bounds, so that weights meeting them exist
// by construction and anything but a good answer is the solver's failure. It advances the caller's
// generator, so successive calls give different problems.
Problem interiorProblem(Case const& c, std::mt19937_64& random)
{
    Problem p = generated(random, c.n, c.kinds, c.withScale);
    // Either value alone switches the bounds on, so a box such as [0, 3] would still count as one.
    if (c.L != 0.0 || c.U != 0.0) {
        p.bounds = {c.L, c.U};
        totalsFrom(p, random, c.L, c.U, c.atBounds);
    } else {
        totalsFrom(p, random, 0.7, 1.4, 0.0);
    }
    return p;
}

} // namespace

TEST(CalibrateWeights, InteriorProblemsConvergeToTheOptimum)
{
    // One generator runs through all cases and repeats, so adding or moving a row of interiorCases
    // changes every problem drawn after it.
    std::mt19937_64 random(25);
    for (Case const& c : interiorCases)
        for (int repeat = 0; repeat < 3; ++repeat) {
            SCOPED_TRACE(std::string(c.method) + " n " + std::to_string(c.n) + " repeat " + std::to_string(repeat));
            Problem const p = interiorProblem(c, random);
            Solved const s = solve(p, c.method);
            expectOptimal(p, c.method, s);
            EXPECT_LE(s.result.iterations, 50);
        }
}

// Each unit has its own interval for g here, at 1, 10 and 50 columns, with the three methods run
// on the same totals.
TEST(CalibrateWeights, ManyColumnsAndBoundsPerUnit)
{
    std::mt19937_64 random(2501);
    for (std::size_t K : {1u, 10u, 50u}) {
        std::vector<Column> kinds(K, Column::continuous);
        kinds[0] = Column::constant;
        // The rows grow with the columns, 42 for K = 1, 411 for 10 and 2,051 for 50, so there are
        // always far more weights than totals to meet.
        Problem p = generated(random, K + 1 + 40 * K, kinds, true);
        // Features are stored column by column, so cutting the vector to rows * K keeps the first
        // K columns whole.
        p.features.resize(p.rows * K);
        p.cols = K;
        // Bounds per unit are laid out as all the lower ones, then all the upper ones: unit i has
        // its own at i and rows + i.
        p.bounds.resize(2 * p.rows);
        std::uniform_real_distribution<double> uniform;
        for (std::size_t i = 0; i < p.rows; ++i) {
            // Lower bounds fall in [0.3, 0.8) and upper ones in [1.2, 2.2), so 1 lies strictly
            // inside every interval, which logit requires.
            p.bounds[i] = 0.3 + 0.5 * uniform(random);
            p.bounds[p.rows + i] = 1.2 + uniform(random);
        }
        p.totals.assign(K, 0.0);
        for (std::size_t i = 0; i < p.rows; ++i) {
            // Each g is drawn between its own unit's bounds, which makes the totals summed from it
            // attainable within them.
            double const g = p.bounds[i] + (p.bounds[p.rows + i] - p.bounds[i]) * uniform(random);
            for (std::size_t k = 0; k < K; ++k)
                p.totals[k] += p.design[i] * g * p.x(i, k);
        }
        for (char const* method : {"raking", "truncated", "logit"}) {
            SCOPED_TRACE(std::string(method) + " K " + std::to_string(K));
            expectOptimal(p, method, solve(p, method));
        }
    }
}

TEST(CalibrateWeights, LinearWithoutBoundsTakesOneStepAndMayGoNegative)
{
    std::mt19937_64 random(7);
    Problem p = generated(random, 60, {Column::constant, Column::category, Column::skewed}, false);
    totalsFrom(p, random, 0.2, 3.0, 0.0);
    p.totals[0] *= 0.3; // far below the design's size: some weights must go below 0
    Solved const s = solve(p, "linear");
    expectOptimal(p, "linear", s);
    // Without bounds the linear distance makes the weights linear in the multipliers, so the
    // calibration equations are a linear system and the first Newton step already solves it. A
    // second iteration would mean that step was inexact.
    EXPECT_EQ(1, s.result.iterations);
    // Nothing in the unbounded linear distance holds g above 0; this makes sure the case really
    // reaches negative weights and does not pass without them.
    EXPECT_GT(s.result.negative, 0u);
}

// Raking with a constant column is maxentWeights with the design as prior
// and the totals over the population size as targets.
TEST(CalibrateWeights, RakingIsMaxentWeightsScaledByThePopulation)
{
    std::mt19937_64 random(11);
    Problem p = generated(random, 1500, {Column::constant, Column::category, Column::continuous}, false);
    totalsFrom(p, random, 0.6, 1.6, 0.0);
    Solved const s = solve(p, "raking");
    ASSERT_EQ(CalibrationStatus::converged, s.result.status) << s.result.message;
    // The constant column's total is the sum of the calibrated weights, so dividing by it turns
    // both the weights and the other totals into shares of the population.
    double const N = p.totals[0];
    std::vector<double> targets(p.cols - 1);
    for (std::size_t k = 1; k < p.cols; ++k)
        targets[k - 1] = p.totals[k] / N;
    std::vector<double> q(p.rows);
    // The view starts one column in and counts one column fewer, leaving out the constant: maxent
    // weights sum to 1 by themselves, which is what that column's total says after division by N.
    // Target k - 1 therefore belongs to feature column k.
    qel::MaxentProblemView view{p.features.data() + p.rows, p.rows, p.cols - 1, p.design.data()};
    qel::MaxentResult const r = qel::maxentWeights(view, targets.data(), q.data());
    ASSERT_EQ(qel::MaxentStatus::converged, r.status);
    for (std::size_t i = 0; i < p.rows; ++i)
        ASSERT_NEAR(q[i], s.w[i] / N, 1e-9 * q[i]) << "row " << i;
}

// Three designs share one set of totals in a single call, and each result is then checked as if
// its design had been solved alone.
TEST(CalibrateWeights, ReplicatesKeepTheirZeroWeightsAndBoundsApplyToTheRest)
{
    std::mt19937_64 random(3);
    Problem p = generated(random, 400, {Column::constant, Column::category}, false);
    totalsFrom(p, random, 0.9, 1.1, 0.0);
    p.bounds = {0.5, 2.0};
    std::vector<double> const d = p.design;
    p.design.resize(3 * p.rows);
    // The designs lie end to end. Replicate 1 sets every third unit to 0 and multiplies the rest
    // by 3/2; replicate 2 sets every fourth to 0 and multiplies the rest by 4/3, so each keeps
    // roughly the size of the full design.
    for (std::size_t r = 1; r < 3; ++r)
        for (std::size_t i = 0; i < p.rows; ++i)
            p.design[r * p.rows + i] = i % (r + 2) == 0 ? 0.0 : d[i] * (r + 2.0) / (r + 1.0);
    std::vector<double> w(3 * p.rows);
    std::vector<qel::CalibrationResult> results(3);
    qel::calibrateWeightsMany(p.view(), p.totals.data(), 1, w.data(), results.data());
    for (std::size_t r = 0; r < 3; ++r) {
        Problem one = p;
        one.design.assign(p.design.begin() + r * p.rows, p.design.begin() + (r + 1) * p.rows);
        Solved s;
        s.result = results[r];
        s.w.assign(w.begin() + r * p.rows, w.begin() + (r + 1) * p.rows);
        SCOPED_TRACE("replicate " + std::to_string(r));
        expectOptimal(one, "raking", s);
        // Units whose design weight is 0 are not counted here: replicate 1 has 134 of them among
        // its 400 rows, yet 0 is expected. The other units cannot reach 0, since g is at least
        // 0.5.
        EXPECT_EQ(0u, s.result.zeroWeights);
    }
}

TEST(CalibrateWeights, DependentColumnsAreDroppedOrProveNoWeights)
{
    std::mt19937_64 random(5);
    Problem p = generated(random, 300, {Column::constant, Column::continuous, Column::continuous}, false);
    // Column 4 = column 2 + 3 column 3 - 1; column 5 all 0.
    for (std::size_t i = 0; i < p.rows; ++i)
        p.features.push_back(p.x(i, 1) + 3.0 * p.x(i, 2) - 1.0);
    p.features.insert(p.features.end(), p.rows, 0.0);
    p.cols = 5;
    // The totals are taken after the dependent columns are added, so they are consistent with the
    // dependence and dropping those columns loses nothing.
    totalsFrom(p, random, 0.7, 1.4, 0.0);
    for (char const* method : {"raking", "linear"}) {
        Solved const s = solve(p, method);
        expectOptimal(p, method, s);
        // Indices count from 0, so 3 and 4 are the combination and the zero column; the earlier
        // columns that the combination is built from stay in.
        EXPECT_EQ((std::vector<std::size_t>{3, 4}), s.result.dropped);
    }
    // Moving this total alone by 1% breaks the identity it must share with the first three, so no
    // weights at all can meet the four together, whatever the bounds.
    p.totals[3] *= 1.01;
    Solved const s = solve(p, "raking");
    EXPECT_EQ(CalibrationStatus::infeasible, s.result.status) << s.result.message;
    EXPECT_TRUE(std::isnan(s.w[0]));
}

// Totals from g over a wide range against narrower bounds: feasible or not
// as the tests' own programme decides, and where it is, the optimum.
TEST(CalibrateWeights, VerdictsAgreeWithAnIndependentFeasibilityProgramme)
{
    std::mt19937_64 random(2026);
    std::size_t infeasible = 0, feasible = 0;
    for (int trial = 0; trial < 60; ++trial) {
        std::size_t const n = 8 + random() % 60;
        std::vector<Column> kinds = {Column::constant, Column::category};
        if (trial % 2 == 0)
            kinds.push_back(Column::continuous);
        if (trial % 3 == 0)
            kinds.push_back(Column::category);
        Problem p = generated(random, n, kinds, trial % 4 == 1);
        if (p.cols >= n)
            continue;
        // The generating g spans 0.4 to 2.2 while the box is only 0.75 to 1.5, so both verdicts
        // turn up. A wide g does not prove the totals out of reach, which is why the reference
        // programme decides.
        totalsFrom(p, random, 0.4, 2.2, 0.3);
        // The method and the columns come from the same counter: trial 0 is raking with all four
        // kinds of column, trial 1 truncated with a constant and a category only.
        char const* const method = std::array<char const*, 4>{"raking", "truncated", "logit", "linear"}[trial % 4];
        p.bounds = {0.75, 1.5};
        std::vector<double> lo(n), hi(n);
        // The reference programme bounds the weights themselves, not g, so the box is multiplied
        // by each unit's design weight.
        for (std::size_t i = 0; i < n; ++i) {
            lo[i] = 0.75 * p.design[i];
            hi[i] = 1.5 * p.design[i];
        }
        double const left = feasibility_reference::infeasibility(p.features, p.rows, p.cols, p.design, p.totals, lo, hi);
        if (left > 1e-12 && left < 1e-7)
            continue; // at the threshold, where rounding decides
        SCOPED_TRACE(std::string(method) + " trial " + std::to_string(trial));
        Solved const s = solve(p, method, 0, 300);
        if (left >= 1e-7) {
            ++infeasible;
            EXPECT_EQ(CalibrationStatus::infeasible, s.result.status) << s.result.message;
            for (double w : s.w)
                ASSERT_TRUE(std::isnan(w));
        } else {
            ++feasible;
            // Logit's open box: met on the closed one may need g at a bound.
            if (std::strcmp(method, "logit") == 0 && s.result.status != CalibrationStatus::converged)
                EXPECT_NE(CalibrationStatus::infeasible, s.result.status) << s.result.message;
            else
                expectOptimal(p, method, s);
        }
    }
    // Trials can be skipped for too many columns or a doubtful reference, so these counts keep the
    // test from passing with hardly any problem of one kind.
    EXPECT_GT(infeasible, 10u);
    EXPECT_GT(feasible, 10u);
}

// Bounds [1/c, c] just wider and just narrower than the least that can be
// met (found by bisection on the verdicts): the first converge with most
// units at a bound, where the generalised Hessian has all but vanished; the
// second are refused; the tests' own programme agrees with both.
TEST(CalibrateWeights, NearTheLeastBoundsThatCanBeMet)
{
    std::mt19937_64 random(234);
    for (int trial = 0; trial < 4; ++trial) {
        Problem p = generated(random, 150, {Column::constant, Column::category, Column::skewed}, trial % 2 == 1);
        totalsFrom(p, random, 0.5, 2.0, 0.0);
        p.totals.back() *= 1.25; // a skewed total far off: the bounds bind hard
        for (char const* method : {"raking", "truncated", "logit"}) {
            SCOPED_TRACE(std::string(method) + " trial " + std::to_string(trial));
            // The search assumes that c just above 1 is refused and that 64 is not; after that, lo
            // holds the largest c refused and hi the smallest accepted.
            double lo = 1.0 + 1e-9, hi = 64.0;
            for (int step = 0; step < 40; ++step) {
                // The midpoint is geometric, the first being about 8 for the box [1/8, 8]. Forty
                // halvings of log 64 leave a relative gap of about 4e-12, far below the 1e-3
                // offsets tried next. Any status other than infeasible lowers hi, even one that
                // has not converged.
                double const c = std::sqrt(lo * hi);
                p.bounds = {1.0 / c, c};
                (solve(p, method).result.status == CalibrationStatus::infeasible ? lo : hi) = c;
            }
            for (double const f : {1.0 + 1e-3, 1.0 - 1e-3}) {
                double const c = hi * f;
                p.bounds = {1.0 / c, c};
                Solved const s = solve(p, method);
                std::vector<double> lower(p.rows), upper(p.rows);
                for (std::size_t i = 0; i < p.rows; ++i) {
                    lower[i] = p.design[i] / c;
                    upper[i] = p.design[i] * c;
                }
                double const left = feasibility_reference::infeasibility(p.features, p.rows, p.cols, p.design,
                                                                         p.totals, lower, upper);
                if (f > 1.0) {
                    EXPECT_LE(left, 1e-12);
                    // Logit only approaches its bounds, so this close to the limit it may report
                    // boundary instead of converging; its weights must still meet the totals to
                    // 1e-10.
                    if (std::strcmp(method, "logit") == 0 && s.result.status == CalibrationStatus::boundary)
                        EXPECT_LE(residualOf(p, s.w), 1e-10);
                    else
                        expectOptimal(p, method, s);
                    EXPECT_LE(s.result.iterations, 60);
                } else {
                    // A box only 0.1% too narrow misses the totals by little, so the threshold
                    // here is lower than the 1e-7 used for the general verdicts.
                    EXPECT_GT(left, 1e-9);
                    EXPECT_EQ(CalibrationStatus::infeasible, s.result.status) << s.result.message;
                }
            }
        }
    }
}

TEST(CalibrateWeights, BitsDoNotDependOnTheThreadsNorOnTheCall)
{
    std::mt19937_64 random(8);
    Problem p = generated(random, 40000, {Column::constant, Column::category, Column::continuous}, true);
    p.bounds = {0.8, 1.4};
    std::vector<double> sets;
    std::size_t const m = 3;
    std::vector<std::vector<double>> each;
    for (std::size_t s = 0; s < m; ++s) {
        totalsFrom(p, random, 0.8, 1.4, 0.3);
        each.push_back(p.totals);
    }
    std::vector<double> totals(m * p.cols);
    // Totals are stored column by column with the sets side by side: with m = 3, set 1's total for
    // column 2 is at index 2 * 3 + 1 = 7. The weights, by contrast, hold one whole set after
    // another.
    for (std::size_t s = 0; s < m; ++s)
        for (std::size_t k = 0; k < p.cols; ++k)
            totals[k * m + s] = each[s][k];
    for (char const* method : {"raking", "truncated", "logit"}) {
        std::vector<double> reference;
        for (std::size_t threads : {1u, 2u, 3u, 8u}) {
            std::vector<double> w(m * p.rows);
            std::vector<qel::CalibrationResult> results(m);
            qel::CalibrationOptions options;
            options.method = method;
            options.threads = threads;
            qel::calibrateWeightsMany(p.view(), totals.data(), m, w.data(), results.data(), options);
            // The first pass, at one thread, becomes the reference and is compared with a separate
            // call for each set; the later thread counts need only match the reference to agree
            // with those calls too.
            if (reference.empty()) {
                reference = w;
                for (std::size_t s = 0; s < m; ++s) {
                    Problem one = p;
                    one.totals = each[s];
                    Solved const single = solve(one, method, 1);
                    ASSERT_EQ(0, std::memcmp(single.w.data(), w.data() + s * p.rows, p.rows * sizeof(double)))
                        << method << " set " << s;
                    // Equal bytes alone would not be enough, since two refused problems filled
                    // with the same NaN would also match.
                    ASSERT_EQ(CalibrationStatus::converged, results[s].status) << results[s].message;
                }
            }
            ASSERT_EQ(0, std::memcmp(reference.data(), w.data(), w.size() * sizeof(double)))
                << method << " at " << threads << " threads";
        }
    }
}

TEST(CalibrateWeights, OutputSummarisesTheWeights)
{
    std::mt19937_64 random(9);
    Problem p = generated(random, 1000, {Column::constant, Column::category, Column::skewed}, false);
    // Totals from g a step in the skewed column: the optimum binds at both ends.
    p.totals.assign(p.cols, 0.0);
    // Every generating g is exactly 0.85 or 1.75, the two bounds set below, so the totals can be
    // met inside the box but leave little room.
    for (std::size_t i = 0; i < p.rows; ++i)
        for (std::size_t k = 0; k < p.cols; ++k)
            p.totals[k] += p.design[i] * (p.x(i, p.cols - 1) > 1e3 ? 1.75 : 0.85) * p.x(i, k);
    p.bounds = {0.85, 1.75};
    Solved const s = solve(p, "raking");
    expectOptimal(p, "raking", s);
    // The sums are kept in long double so that the test's own rounding stays small beside the
    // tolerances below.
    long double sum = 0, squares = 0;
    std::size_t low = 0, high = 0;
    double gLow = INFINITY, gHigh = -INFINITY;
    for (std::size_t i = 0; i < p.rows; ++i) {
        sum += s.w[i];
        squares += static_cast<long double>(s.w[i]) * s.w[i];
        double const g = s.w[i] / p.design[i];
        // Dividing the weight by the design may shift the last bit of g, so a unit counts as at
        // its bound within 1e-15 and not only when exactly equal.
        low += std::fabs(g - 0.85) <= 1e-15;
        high += std::fabs(g - 1.75) <= 1e-15;
        gLow = std::min(gLow, g);
        gHigh = std::max(gHigh, g);
    }
    EXPECT_GT(low, 0u);
    EXPECT_GT(high, 0u);
    EXPECT_EQ(low, s.result.atLower);
    EXPECT_EQ(high, s.result.atUpper);
    // The effective size is the squared sum over the sum of squares, and the design effect below
    // is n times its inverse, so the two multiply to n. Equal weights would give 1,000 and 1.
    EXPECT_NEAR(static_cast<double>(sum * sum / squares), s.result.effectiveSampleSize, 1e-9 * p.rows);
    EXPECT_NEAR(static_cast<double>(p.rows * squares / (sum * sum)), s.result.designEffect, 1e-12);
    EXPECT_NEAR(gLow, s.result.gLow, 1e-15);
    EXPECT_NEAR(gHigh, s.result.gHigh, 1e-15);
}

TEST(CalibrateWeights, OptionsThatDoNotFitAreNamed)
{
    std::mt19937_64 random(1);
    Problem p = generated(random, 10, {Column::constant}, false);
    // The words are only a fragment that the failure text must contain, so the rest of the message
    // can be reworded freely.
    struct Bad {
        char const* method;
        std::vector<double> bounds;
        char const* words;
    };
    // The box [1.2, 2] is in order and not negative, and is refused for logit because 1 is not
    // inside it. NaN makes every ordering comparison false, so it needs a case of its own.
    std::vector<Bad> const cases = {
        {"probit", {}, "'Method' must be 'raking', 'linear', 'logit' or 'truncated'"},
        {"logit", {}, "'Bounds' is required by the method"},
        {"truncated", {}, "'Bounds' is required by the method"},
        {"raking", {1.5, 0.5}, "L < U"},
        {"raking", {-0.5, 2.0}, "0 <= L"},
        {"logit", {1.2, 2.0}, "L < 1 < U"},
        {"linear", {NAN, 2.0}, "NaN"},
    };
    for (Bad const& c : cases) {
        p.bounds = c.bounds;
        std::string const why = qel::calibrationOptionsFailure(p.view(), c.method);
        EXPECT_NE(std::string::npos, why.find(c.words)) << c.method << ": " << why;
    }
    p.bounds = {0.5, 2.0};
    // The method name is given in capitals, with a box that has 1 inside it as logit requires, so
    // that only the spelling is tested.
    EXPECT_EQ("", qel::calibrationOptionsFailure(p.view(), "LOGIT"));
}
