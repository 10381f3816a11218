// The constraints a verdict of no weighting names, and what every answer
// reports besides: the box feasibility programme's answers each carry their
// evidence; the conflict and the single fixes agree with the long-double
// oracle over every subset of the columns of generated problems and of the
// Lalonde data (written by R's MatchIt at run time); the relative entropy
// against a sum taken from the weights alone.

#include "Conflict.h"
#include "Feasibility.h"
#include "Lalonde.h"
#include "MaxentChecks.h"
#include "VerdictOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using maxent_checks::Problem;
using maxent_checks::solve;
using Columns = std::vector<std::size_t>;

// --- the box feasibility programme ------------------------------------------

struct Box {
    std::size_t n = 0;
    std::vector<std::vector<double>> a; // rows
    std::vector<double> b, lo, hi;

    qel::FeasibilityProblem problem() const
    {
        qel::FeasibilityProblem p;
        p.variables = n;
        for (auto const& row : a)
            p.equations.push_back(row.data());
        p.rightSide = b;
        p.lower = lo;
        p.upper = hi;
        return p;
    }
};

// Over the box, the largest y . A w less y . b: below 0 by the violation
// when y certifies that no w of the box meets the equations.
// A coefficient toward an infinite end is 0 but for the programme's pricing
// tolerance, and is taken at the point.
long double certificateGap(Box const& box, std::vector<double> const& y, std::vector<double> const& w)
{
    long double most = 0.0L;
    for (std::size_t j = 0; j < box.n; ++j) {
        long double c = 0.0L;
        for (std::size_t r = 0; r < box.a.size(); ++r)
            c += static_cast<long double>(y[r]) * box.a[r][j];
        if (std::fabs(c) <= 1e-10L && !(std::isfinite(box.lo[j]) && std::isfinite(box.hi[j])))
            most += c * w[j];
        else if (c > 0.0L)
            most += std::isfinite(box.hi[j]) ? c * box.hi[j] : INFINITY;
        else if (c < 0.0L)
            most += std::isfinite(box.lo[j]) ? c * box.lo[j] : INFINITY;
    }
    for (std::size_t r = 0; r < box.a.size(); ++r)
        most -= static_cast<long double>(y[r]) * box.b[r];
    return most;
}

TEST(Feasibility, EveryAnswerCarriesItsPointOrItsCertificate)
{
    std::mt19937_64 rng(26);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int feasible = 0, infeasible = 0;
    for (int trial = 0; trial < 400; ++trial) {
        Box box;
        box.n = 2 + rng() % 12;
        std::size_t const m = 1 + rng() % 6;
        box.a.assign(m, std::vector<double>(box.n));
        for (auto& row : box.a)
            for (double& v : row)
                v = u(rng);
        for (std::size_t j = 0; j < box.n; ++j) {
            // Each kind of end: both finite, one, none; a fixed variable.
            switch (rng() % 5) {
            case 0: box.lo.push_back(-1.0), box.hi.push_back(1.0); break;
            case 1: box.lo.push_back(0.0), box.hi.push_back(INFINITY); break;
            case 2: box.lo.push_back(-INFINITY), box.hi.push_back(0.5); break;
            case 3: box.lo.push_back(0.25), box.hi.push_back(0.25); break;
            default: box.lo.push_back(trial % 3 == 0 ? -INFINITY : 0.0), box.hi.push_back(2.0); break;
            }
        }
        box.b.resize(m);
        for (double& v : box.b)
            v = 3.0 * u(rng);
        qel::Feasibility const answer = qel::findFeasible(box.problem(), 1e-10);
        ASSERT_TRUE(answer.solved) << "trial " << trial;
        for (std::size_t j = 0; j < box.n; ++j) {
            EXPECT_GE(answer.point[j], box.lo[j]);
            EXPECT_LE(answer.point[j], box.hi[j]);
        }
        if (answer.feasible) {
            ++feasible;
            EXPECT_LE(answer.violation, 1e-10);
        } else {
            ++infeasible;
            EXPECT_GT(answer.violation, 1e-10);
            for (double y : answer.multipliers)
                EXPECT_LE(std::fabs(y), 1.0 + 1e-12);
            EXPECT_NEAR(-static_cast<double>(certificateGap(box, answer.multipliers, answer.point)), answer.violation, 1e-9)
                << "trial " << trial;
        }
    }
    EXPECT_GT(feasible, 50);
    EXPECT_GT(infeasible, 50);
}

TEST(Feasibility, LeavesOutTheEquationsNotCounted)
{
    // w1 + w2 = 1 and w1 + w2 = 3 over w >= 0: either alone holds.
    Box box;
    box.n = 2;
    box.a = {{1, 1}, {1, 1}};
    box.b = {1, 3};
    box.lo = {0, 0};
    box.hi = {INFINITY, INFINITY};
    qel::FeasibilityProgramme programme(box.problem());
    qel::Feasibility const both = programme.solve({}, 1e-12);
    EXPECT_FALSE(both.feasible);
    EXPECT_NEAR(2.0, both.violation, 1e-12);
    EXPECT_TRUE(programme.solve({true, false}, 1e-12).feasible);
    qel::Feasibility const second = programme.solve({false, true}, 1e-12);
    EXPECT_TRUE(second.feasible);
    EXPECT_NEAR(3.0, second.point[0] + second.point[1], 1e-12);
    EXPECT_EQ(0.0, second.multipliers[0]);
    EXPECT_FALSE(programme.solve({}, 1e-12).feasible);
}

// --- the conflict against every subset ----------------------------------------

// The long-double oracle's verdict on the targets of some columns: met (1 or 2), not
// met (-1), or unsettled in double (0).
int oracleOf(Problem const& problem, std::vector<double> const& targets, Columns const& columns)
{
    if (columns.empty())
        return 1;
    std::vector<double> f, t;
    for (std::size_t k : columns) {
        f.insert(f.end(), problem.features.begin() + static_cast<std::ptrdiff_t>(k * problem.rows),
                 problem.features.begin() + static_cast<std::ptrdiff_t>((k + 1) * problem.rows));
        t.push_back(targets[k]);
    }
    verdict_oracle::Truth const truth = verdict_oracle::judge(
        f.data(), problem.rows, columns.size(), problem.prior.empty() ? nullptr : problem.prior.data(), t.data());
    if (!truth.settled)
        return 0;
    return truth.flag == -1 ? -1 : 1;
}

Columns without(Columns const& set, std::size_t k)
{
    Columns rest;
    for (std::size_t j : set)
        if (j != k)
            rest.push_back(j);
    return rest;
}

// maxentWeights' own verdict on some columns, which carries its evidence
// (a direction that separates the targets from every row, or weights that
// meet them) and is found by Newton and its own programme: 1 met, -1 not,
// 0 undecided.
int solverOf(Problem const& problem, std::vector<double> const& targets, Columns const& columns)
{
    Problem part;
    part.rows = problem.rows;
    part.cols = columns.size();
    part.prior = problem.prior;
    std::vector<double> t;
    for (std::size_t k : columns) {
        part.features.insert(part.features.end(), problem.features.begin() + static_cast<std::ptrdiff_t>(k * problem.rows),
                             problem.features.begin() + static_cast<std::ptrdiff_t>((k + 1) * problem.rows));
        t.push_back(targets[k]);
    }
    qel::MaxentStatus const status = solve(part, t).result.status;
    return status == qel::MaxentStatus::infeasible ? -1 : status == qel::MaxentStatus::iterationLimit ? 0 : 1;
}

using Judge = int (*)(Problem const&, std::vector<double> const&, Columns const&);

// The single fixes as a judge finds them, by trying every column; false
// where a verdict is undecided.
bool fixesBy(Judge judge, Problem const& problem, std::vector<double> const& targets, Columns& fixes)
{
    Columns all(problem.cols);
    for (std::size_t k = 0; k < all.size(); ++k)
        all[k] = k;
    fixes.clear();
    for (std::size_t k = 0; k < problem.cols; ++k) {
        int const v = judge(problem, targets, without(all, k));
        if (v == 0)
            return false;
        if (v == 1)
            fixes.push_back(k);
    }
    return true;
}

// The conflict cannot be met, and each column taken from it leaves targets
// that can, as the judge finds.
void expectIrreducible(Judge judge, Problem const& problem, std::vector<double> const& targets,
                       Columns const& conflict, std::string const& what)
{
    ASSERT_FALSE(conflict.empty()) << what;
    EXPECT_EQ(-1, judge(problem, targets, conflict)) << what;
    for (std::size_t k : conflict)
        EXPECT_EQ(1, judge(problem, targets, without(conflict, k))) << what << ", without column " << k;
}

Problem generated(std::mt19937_64& rng, std::size_t n, std::size_t K)
{
    Problem p;
    p.rows = n;
    p.cols = K;
    std::uniform_int_distribution<int> grid(0, 4);
    for (std::size_t v = 0; v < n * K; ++v)
        p.features.push_back(grid(rng));
    if (rng() % 2 == 0) {
        std::uniform_real_distribution<double> w(0.5, 4.0);
        for (std::size_t i = 0; i < n; ++i)
            p.prior.push_back(i % 5 == 4 ? 0.0 : w(rng));
    }
    return p;
}

TEST(MaxentConflict, AgreesWithTheOracleOverEverySubset)
{
    std::mt19937_64 rng(2026);
    int named = 0, withFixes = 0, withoutFixes = 0;
    for (int trial = 0; trial < 300; ++trial) {
        std::size_t const K = 1 + rng() % 6;
        std::size_t const n = K + 1 + rng() % 8;
        Problem const problem = generated(rng, n, K);
        std::uniform_real_distribution<double> t(0.2, 3.8);
        std::vector<double> targets(K);
        for (double& v : targets)
            v = t(rng);
        maxent_checks::Solved const s = solve(problem, targets);
        if (s.result.status != qel::MaxentStatus::infeasible) {
            EXPECT_TRUE(s.result.conflict.empty());
            EXPECT_TRUE(s.result.singleFixes.empty());
            continue;
        }
        Columns fixes;
        if (!fixesBy(oracleOf, problem, targets, fixes))
            continue;
        std::string const what = "trial " + std::to_string(trial) + ": " + s.result.message;
        ++named;
        (fixes.empty() ? withoutFixes : withFixes) += 1;
        expectIrreducible(oracleOf, problem, targets, s.result.conflict, what);
        EXPECT_EQ(fixes, s.result.singleFixes) << what;
    }
    EXPECT_GT(named, 100);
    EXPECT_GT(withFixes, 30);
    EXPECT_GT(withoutFixes, 5);
}

TEST(MaxentConflict, ATargetOutsideItsValuesAndADependentOneAreNamed)
{
    // x in {0, 1, 2}, y = 2 x: the target 3 of x lies beyond its values,
    // and y's target 1 contradicts x's 1 (y is dropped as 2 x).
    Problem const problem = maxent_checks::fromRows({{0, 0, 5}, {1, 2, 5}, {2, 4, 5}});
    struct Case {
        std::vector<double> targets;
        Columns conflict, fixes;
        char const* says;
    };
    for (Case const& c : {Case{{3, 2, 5}, {0}, {0}, "the target of feature 1 lies outside its values"},
                          Case{{3, 8, 5}, {1}, {}, "the target of feature 1 lies outside its values"},
                          Case{{1, 1, 5}, {0, 1}, {0, 1}, "the target of a dependent constraint contradicts"},
                          Case{{1, 2, 4}, {2}, {2}, "the target of feature 3 lies outside its values"}}) {
        maxent_checks::Solved const s = solve(problem, c.targets);
        EXPECT_EQ(qel::MaxentStatus::infeasible, s.result.status);
        EXPECT_EQ(c.conflict, s.result.conflict) << s.result.message;
        EXPECT_EQ(c.fixes, s.result.singleFixes) << s.result.message;
        EXPECT_NE(std::string::npos, s.result.message.find(c.says)) << s.result.message;
    }
}

TEST(MaxentConflict, NotSoughtBeyondTheLimit)
{
    std::size_t const K = qel::maxent::conflictColumnLimit + 1;
    Problem problem;
    problem.rows = 2;
    problem.cols = K;
    for (std::size_t k = 0; k < K; ++k)
        problem.features.insert(problem.features.end(), {0.0, 1.0});
    std::vector<double> targets(K, 0.5);
    targets[0] = 2.0;
    maxent_checks::Solved const s = solve(problem, targets);
    EXPECT_EQ(qel::MaxentStatus::infeasible, s.result.status);
    EXPECT_TRUE(s.result.conflict.empty());
    EXPECT_NE(std::string::npos, s.result.message.find("sought among at most 1000 columns")) << s.result.message;
}

// --- the Lalonde case ------------------------------------------------------------

// R is a dependency of the tests (scripts/deps.sh): missing, the test fails.
struct Lalonde {
    Problem controls;
    std::vector<double> targets;
    std::vector<std::string> names;
};

Lalonde lalondeCase()
{
    lalonde::Case const c = lalonde::read(::testing::TempDir());
    EXPECT_EQ(185u, c.treated) << "Rscript with r-cran-matchit is needed";
    Lalonde l;
    l.controls.rows = c.rows;
    l.controls.cols = c.cols;
    l.controls.features = c.features;
    l.targets = c.targets;
    l.names = c.names;
    return l;
}

// The first K columns.
Problem firstColumns(Problem const& p, std::size_t K)
{
    Problem q = p;
    q.cols = K;
    q.features.resize(p.rows * K);
    return q;
}

TEST(MaxentConflict, NamesTheLalondeConflict)
{
    Lalonde const l = lalondeCase();
    ASSERT_EQ(429u, l.controls.rows);
    ASSERT_EQ(40u, l.controls.cols);
    for (std::size_t i = 0; i < l.controls.rows; ++i)
        ASSERT_EQ(0.0, l.controls.at(i, 17)); // black x hispan: nobody is both
    EXPECT_EQ(qel::MaxentStatus::converged, solve(firstColumns(l.controls, 38), l.targets).result.status);

    // Columns 1 to 39: the single fixes that adding one column at a time found.
    Problem const p39 = firstColumns(l.controls, 39);
    std::vector<double> const t39(l.targets.begin(), l.targets.begin() + 39);
    maxent_checks::Solved const s39 = solve(p39, t39);
    EXPECT_EQ(qel::MaxentStatus::infeasible, s39.result.status);
    Columns const fixes39 = {2, 4, 7, 8, 9, 10, 12, 19, 20, 22, 23, 26, 27, 29, 31, 33, 38};
    EXPECT_EQ(fixes39, s39.result.singleFixes);
    expectIrreducible(solverOf, p39, t39, s39.result.conflict, s39.result.message);
    EXPECT_EQ(std::string::npos, s39.result.message.find("dependent")) << s39.result.message;
    EXPECT_NE(std::string::npos,
              s39.result.message.find("; dropping any one of columns 3, 5, 8, 9, 10, 11, 13, 20, 21, 23, 24, 27, "
                                      "28, 30, 32, 34, 39 would leave targets that can be met"))
        << s39.result.message;

    // All 40, named: the single fixes as the oracle finds them.
    qel::MaxentOptions named;
    named.names = l.names;
    maxent_checks::Solved const s40 = solve(l.controls, l.targets, named);
    EXPECT_EQ(qel::MaxentStatus::infeasible, s40.result.status);
    EXPECT_EQ(Columns{17}, s40.result.dropped);
    Columns fixes40;
    ASSERT_TRUE(fixesBy(solverOf, l.controls, l.targets, fixes40));
    EXPECT_EQ(fixes40, s40.result.singleFixes);
    expectIrreducible(solverOf, l.controls, l.targets, s40.result.conflict, s40.result.message);
    std::string fixesNamed;
    for (std::size_t k : fixes40)
        fixesNamed += (fixesNamed.empty() ? "" : ", ") + l.names[k];
    EXPECT_NE(std::string::npos, s40.result.message.find("; dropping any one of " + fixesNamed + " would leave"))
        << s40.result.message;
    std::printf("[ lalonde  ] K = 39: %s\n[ lalonde  ] K = 40: %s\n", s39.result.message.c_str(),
                s40.result.message.c_str());
}

// --- what users choose by ----------------------------------------------------------

// KL(p || q) from the weights alone, in long double.
long double klOf(Problem const& problem, std::vector<double> const& p)
{
    long double total = 0.0L;
    for (std::size_t i = 0; i < problem.rows; ++i)
        total += problem.prior.empty() ? 1.0L : problem.prior[i];
    long double kl = 0.0L;
    for (std::size_t i = 0; i < problem.rows; ++i)
        if (p[i] > 0.0)
            kl += p[i] * std::log(static_cast<long double>(p[i]) * total / (problem.prior.empty() ? 1.0L : problem.prior[i]));
    return kl;
}

TEST(MaxentRelativeEntropy, IsTheWeightsOwn)
{
    std::mt19937_64 rng(7);
    int faces = 0;
    for (int trial = 0; trial < 200; ++trial) {
        std::size_t const K = 1 + rng() % 4;
        std::size_t const n = K + 2 + rng() % 30;
        Problem const problem = generated(rng, n, K);
        // Means under random weights: inside, or on a face where the
        // weights leave rows out.
        std::vector<double> targets(K, 0.0);
        std::uniform_real_distribution<double> w(0.0, 1.0);
        std::vector<double> mix(n);
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            mix[i] = problem.carries(i) && (trial % 4 != 0 || problem.at(i, 0) == 0.0) ? w(rng) : 0.0;
            sum += mix[i];
        }
        if (sum == 0.0)
            continue;
        for (std::size_t k = 0; k < K; ++k) {
            for (std::size_t i = 0; i < n; ++i)
                targets[k] += mix[i] * problem.at(i, k);
            targets[k] /= sum;
        }
        maxent_checks::Solved const s = solve(problem, targets);
        if (s.result.status != qel::MaxentStatus::converged && s.result.status != qel::MaxentStatus::boundary)
            continue;
        faces += s.result.status == qel::MaxentStatus::boundary ? 1 : 0;
        long double const kl = klOf(problem, s.p);
        EXPECT_NEAR(static_cast<double>(kl), s.result.relativeEntropy, 1e-12 + 1e-10 * static_cast<double>(kl))
            << "trial " << trial << ": " << s.result.message;
        EXPECT_GE(s.result.relativeEntropy, 0.0);
    }
    EXPECT_GT(faces, 10);
}

TEST(MaxentRelativeEntropy, ZeroAtThePriorAndNaNWithoutWeights)
{
    Problem const problem = maxent_checks::fromRows({{0}, {1}, {2}}, {1, 2, 1});
    EXPECT_EQ(0.0, solve(problem, {1.0}).result.relativeEntropy);
    EXPECT_TRUE(std::isnan(solve(problem, {3.0}).result.relativeEntropy));
}

TEST(MaxentCovariance, IsTheWeightsOwnAtAnyThreadCount)
{
    std::mt19937_64 rng(11);
    std::normal_distribution<double> normal;
    std::size_t const n = 40000, K = 3; // enough rows to share the pieces
    Problem p;
    p.rows = n;
    p.cols = K + 1;
    for (std::size_t v = 0; v < n * K; ++v)
        p.features.push_back(1e3 + normal(rng));
    for (std::size_t i = 0; i < n; ++i)
        p.features.push_back(p.at(i, 0) + p.at(i, 1)); // dropped: the sum of the first two
    std::vector<double> const t = {1e3 + 0.1, 1e3 - 0.2, 1e3 + 0.05, 2e3 - 0.1};
    qel::MaxentOptions options;
    options.covariance = true;
    options.threads = 1;
    maxent_checks::Solved const one = solve(p, t, options);
    ASSERT_EQ(qel::MaxentStatus::converged, one.result.status) << one.result.message;
    ASSERT_EQ(Columns{3}, one.result.dropped);
    std::vector<long double> mean(K, 0.0L);
    for (std::size_t k = 0; k < K; ++k)
        for (std::size_t i = 0; i < n; ++i)
            mean[k] += static_cast<long double>(one.p[i]) * p.at(i, k);
    for (std::size_t j = 0; j < K + 1; ++j)
        for (std::size_t k = 0; k < K + 1; ++k) {
            double const c = one.result.covariance[k * (K + 1) + j];
            if (j == K || k == K) {
                EXPECT_TRUE(std::isnan(c));
                continue;
            }
            long double s = 0.0L;
            for (std::size_t i = 0; i < n; ++i)
                s += one.p[i] * (p.at(i, j) - mean[j]) * (p.at(i, k) - mean[k]);
            EXPECT_NEAR(static_cast<double>(s), c, 1e-12 * (1.0 + std::fabs(static_cast<double>(s))));
        }
    for (std::size_t threads : {2u, 3u, 8u}) {
        options.threads = threads;
        maxent_checks::Solved const many = solve(p, t, options);
        for (std::size_t j = 0; j < one.result.covariance.size(); ++j)
            EXPECT_EQ(0, std::memcmp(&one.result.covariance[j], &many.result.covariance[j], sizeof(double)))
                << threads << " threads, entry " << j;
    }
    EXPECT_TRUE(solve(p, t).result.covariance.empty()); // only when asked for
}

TEST(MaxentEffectiveSampleSize, FewRowsCarryingTheWeightingIsSaid)
{
    // 100 rows at 0 and one at 1: a mean near 1 puts the weight on one row.
    std::vector<std::vector<double>> rows(100, std::vector<double>{0.0});
    rows.push_back({1.0});
    Problem const problem = maxent_checks::fromRows(rows);
    maxent_checks::Solved const few = solve(problem, {0.99});
    EXPECT_EQ(qel::MaxentStatus::converged, few.result.status);
    EXPECT_NE(std::string::npos, few.result.message.find("; effective sample size 1.02, below 5% of the 101 rows "
                                                         "with prior weight"))
        << few.result.message;
    maxent_checks::Solved const many = solve(problem, {0.02});
    EXPECT_EQ(std::string::npos, many.result.message.find("effective sample size")) << many.result.message;
}

} // namespace
