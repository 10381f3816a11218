// The totals calibrateWeights names with its verdict that no weights within
// the bounds meet them: on generated problems and on a fixture made like
// R survey's apiclus1 with six margins, the conflict and the single fixes
// agree with the tests' own feasibility programme (FeasibilityReference.h)
// asked of the subsets they claim: the conflict cannot be met, each column
// taken from it leaves totals that can, and a single fix is exactly a
// column without which the rest can be met.

#include "CalibrationChecks.h"
#include "CalibrationConflict.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

using namespace calibration_checks;
using qel::CalibrationStatus;
using Columns = std::vector<std::size_t>;

namespace {

Columns without(Columns const& set, std::size_t k)
{
    Columns rest;
    for (std::size_t j : set)
        if (j != k)
            rest.push_back(j);
    return rest;
}

Columns everyColumn(std::size_t K)
{
    Columns all(K);
    for (std::size_t k = 0; k < K; ++k)
        all[k] = k;
    return all;
}

// The reference's verdict on the totals of some columns over the closed box
// [L d, U d]: met (1), not met (-1), or within the rounding where neither
// programme's verdict stands (0).
int referenceOf(Problem const& p, Columns const& columns)
{
    if (columns.empty())
        return 1;
    std::vector<double> x, totals, lo(p.rows), hi(p.rows);
    for (std::size_t k : columns) {
        x.insert(x.end(), p.features.begin() + static_cast<std::ptrdiff_t>(k * p.rows),
                 p.features.begin() + static_cast<std::ptrdiff_t>((k + 1) * p.rows));
        totals.push_back(p.totals[k]);
    }
    for (std::size_t i = 0; i < p.rows; ++i) {
        lo[i] = p.lower(i) * p.design[i];
        hi[i] = p.upper(i) * p.design[i];
    }
    double const left = feasibility_reference::infeasibility(x, p.rows, columns.size(), p.design, totals, lo, hi);
    return left <= 1e-12 ? 1 : left > 1e-7 ? -1 : 0;
}

// Whether the reference settles every subset the claims rest on; then the
// claims: the conflict cannot be met while each subset of it by one can,
// and the single fixes are the columns whose removal leaves totals that can
// be met.
bool expectNamedAsTheReferenceFinds(Problem const& p, qel::CalibrationResult const& r, std::string const& what)
{
    Columns const all = everyColumn(p.cols);
    Columns fixes;
    for (std::size_t k = 0; k < p.cols; ++k) {
        int const v = referenceOf(p, without(all, k));
        if (v == 0)
            return false;
        if (v == 1)
            fixes.push_back(k);
    }
    std::vector<int> parts;
    for (std::size_t k : r.conflict)
        parts.push_back(referenceOf(p, without(r.conflict, k)));
    int const whole = referenceOf(p, r.conflict);
    if (whole == 0 || std::find(parts.begin(), parts.end(), 0) != parts.end())
        return false;
    EXPECT_FALSE(r.conflict.empty()) << what;
    EXPECT_TRUE(std::is_sorted(r.conflict.begin(), r.conflict.end())) << what;
    EXPECT_EQ(-1, whole) << what;
    for (std::size_t c = 0; c < parts.size(); ++c)
        EXPECT_EQ(1, parts[c]) << what << ", without column " << r.conflict[c];
    EXPECT_EQ(fixes, r.singleFixes) << what;
    return true;
}

Solved solveNamed(Problem const& p, char const* method, std::vector<std::string> const& names = {})
{
    Solved s;
    s.w.assign(p.rows, 0.0);
    qel::CalibrationOptions options;
    options.method = method;
    options.maxIterations = 300;
    options.names = names;
    s.result = qel::calibrateWeights(p.view(), p.totals.data(), s.w.data(), options);
    return s;
}

// Totals from g over a range wider than the bounds, some of them pushed
// further out, against bounds that bind: most cannot be met, by a few
// columns or by many, with and without single fixes.
TEST(CalibrationConflict, AgreesWithAnIndependentProgrammeOnGeneratedProblems)
{
    std::mt19937_64 random(1312);
    std::uniform_real_distribution<double> uniform;
    std::array<char const*, 4> const methods = {"raking", "truncated", "logit", "linear"};
    std::array<std::array<double, 2>, 4> const bounds = {{{0.5, 2.0}, {0.75, 1.5}, {0.8, 1.25}, {0.0, 3.0}}};
    int named = 0, withFixes = 0, withoutFixes = 0, several = 0;
    for (int trial = 0; trial < 240; ++trial) {
        std::size_t const n = 6 + random() % 40;
        std::vector<Column> kinds = {Column::constant, Column::category};
        if (trial % 2 == 0)
            kinds.push_back(Column::category);
        if (trial % 3 == 0)
            kinds.push_back(Column::continuous);
        Problem p = generated(random, n, kinds, trial % 5 == 1);
        if (p.cols >= n || p.cols > 8)
            continue;
        char const* const method = methods[trial % 4];
        std::array<double, 2> b = bounds[(trial / 4) % 4];
        if (std::strcmp(method, "logit") == 0 && b[0] == 0.0)
            b[0] = 0.1;
        p.bounds = {b[0], b[1]};
        totalsFrom(p, random, b[0] * 0.6, b[1] * 1.4, 0.4);
        for (double& t : p.totals)
            if (uniform(random) < 0.3)
                t *= 0.8 + 0.4 * uniform(random);
        SCOPED_TRACE(std::string(method) + " trial " + std::to_string(trial));
        Solved const s = solveNamed(p, method);
        if (s.result.status != CalibrationStatus::infeasible) {
            EXPECT_TRUE(s.result.conflict.empty());
            EXPECT_TRUE(s.result.singleFixes.empty());
            continue;
        }
        if (!expectNamedAsTheReferenceFinds(p, s.result, s.result.message))
            continue;
        ++named;
        (s.result.singleFixes.empty() ? withoutFixes : withFixes) += 1;
        several += s.result.conflict.size() > 1 ? 1 : 0;
        EXPECT_NE(std::string::npos, s.result.message.find("; no weights within the bounds meet the total"))
            << s.result.message;
    }
    EXPECT_GT(named, 80);
    EXPECT_GT(withFixes, 30);
    EXPECT_GT(withoutFixes, 5);
    EXPECT_GT(several, 30);
}

// 183 units of equal design weight (6,194 / 183, as apiclus1's), a
// constant and six indicator margins; the totals of a g that is 2.3 where
// the fifth and sixth margins both hold and 0.45 where neither does: met
// within [1/2.5, 2.5], and beyond [0.5, 2] by the count, the fifth and the
// sixth together (their combination x5 + x6 - 1 needs g above 2 on the
// units of both, or below 0.5 on those of neither).
Problem surveyLike()
{
    std::mt19937_64 random(183);
    std::uniform_real_distribution<double> uniform;
    Problem p;
    p.rows = 183;
    p.cols = 7;
    p.features.assign(p.rows, 1.0);
    double const share[] = {0.1, 0.15, 0.6, 0.35, 0.55, 0.6};
    for (double s : share)
        for (std::size_t i = 0; i < p.rows; ++i)
            p.features.push_back(uniform(random) < s ? 1.0 : 0.0);
    p.design.assign(p.rows, 6194.0 / 183.0);
    p.totals.assign(p.cols, 0.0);
    for (std::size_t i = 0; i < p.rows; ++i) {
        bool const five = p.x(i, 5) == 1.0, six = p.x(i, 6) == 1.0;
        double const g = five && six ? 2.3 : !five && !six ? 0.45 : 1.0;
        for (std::size_t k = 0; k < p.cols; ++k)
            p.totals[k] += p.design[i] * g * p.x(i, k);
    }
    return p;
}

TEST(CalibrationConflict, NamesTheSurveyLikeCase)
{
    Problem p = surveyLike();
    std::vector<std::string> const names = {"(Intercept)", "stypeH", "stypeM", "awardsYes", "large", "schWide",
                                            "compImp"};
    for (char const* method : {"raking", "linear", "truncated", "logit"}) {
        SCOPED_TRACE(method);
        p.bounds = {1 / 2.5, 2.5};
        EXPECT_EQ(CalibrationStatus::converged, solveNamed(p, method).result.status);
        p.bounds = {0.5, 2.0};
        Solved const s = solveNamed(p, method);
        ASSERT_EQ(CalibrationStatus::infeasible, s.result.status) << s.result.message;
        ASSERT_TRUE(expectNamedAsTheReferenceFinds(p, s.result, s.result.message));
        EXPECT_EQ((Columns{0, 5, 6}), s.result.conflict) << s.result.message;
        EXPECT_NE(std::string::npos,
                  s.result.message.find("; no weights within the bounds meet the totals of columns 1, 6, 7 together, "
                                        "though they meet those of any fewer of them; dropping any one of "))
            << s.result.message;
        Solved const byName = solveNamed(p, method, names);
        EXPECT_EQ(s.result.conflict, byName.result.conflict);
        EXPECT_EQ(s.result.singleFixes, byName.result.singleFixes);
        EXPECT_NE(std::string::npos, byName.result.message.find("totals of (Intercept), schWide, compImp together"))
            << byName.result.message;
        std::printf("[ survey   ] %s: %s\n", method, byName.result.message.c_str());
    }
}

// A dependent column whose total contradicts the others' is named with
// the columns it depends on, or those the box rules out; a total set whose totals
// can be met names nothing beside one that cannot.
TEST(CalibrationConflict, DependentTotalsAndReplicatesAreNamedEachTheirOwn)
{
    std::mt19937_64 random(5);
    Problem p = generated(random, 300, {Column::constant, Column::continuous, Column::continuous}, false);
    for (std::size_t i = 0; i < p.rows; ++i)
        p.features.push_back(p.x(i, 1) + 3.0 * p.x(i, 2) - 1.0);
    p.features.insert(p.features.end(), p.rows, 0.0);
    p.cols = 5;
    totalsFrom(p, random, 0.7, 1.4, 0.0);
    p.totals[3] *= 1.01;
    // Free weights need the count as well; weights of raking, at least 0,
    // cannot have the negative count that a, b and a + 3 b - 1 imply.
    struct Case {
        char const* method;
        Columns conflict;
    };
    for (Case const& c : {Case{"linear", {0, 1, 2, 3}}, Case{"raking", {1, 2, 3}}}) {
        SCOPED_TRACE(c.method);
        Solved const s = solveNamed(p, c.method, {"one", "a", "b", "a + 3 b - 1", "zero"});
        ASSERT_EQ(CalibrationStatus::infeasible, s.result.status) << s.result.message;
        EXPECT_EQ(c.conflict, s.result.conflict) << s.result.message;
        EXPECT_EQ(c.conflict, s.result.singleFixes) << s.result.message;
        EXPECT_NE(std::string::npos, s.result.message.find("the total of a + 3 b - 1, a combination of the others"))
            << s.result.message;
    }

    // Two total sets of the survey-like case, the second the design's own
    // totals (g = 1), in one call.
    Problem r = surveyLike();
    r.bounds = {0.5, 2.0};
    std::vector<double> totals;
    for (std::size_t k = 0; k < r.cols; ++k) {
        double own = 0.0;
        for (std::size_t i = 0; i < r.rows; ++i)
            own += r.design[i] * r.x(i, k);
        totals.insert(totals.end(), {r.totals[k], own});
    }
    std::vector<double> w(2 * r.rows);
    std::vector<qel::CalibrationResult> results(2);
    qel::calibrateWeightsMany(r.view(), totals.data(), 2, w.data(), results.data());
    EXPECT_EQ(CalibrationStatus::infeasible, results[0].status);
    EXPECT_EQ((Columns{0, 5, 6}), results[0].conflict);
    EXPECT_EQ(CalibrationStatus::converged, results[1].status) << results[1].message;
    EXPECT_TRUE(results[1].conflict.empty());
    EXPECT_TRUE(results[1].singleFixes.empty());
}

} // namespace

namespace {

// The clause of each way a search ends, in the totals' words.
TEST(CalibrationConflict, TheMessageSaysHowTheSearchEnded)
{
    qel::Conflict found;
    found.sought = true;
    found.columns = {2};
    found.singleFixes = {2};
    qel::Conflict none = found;
    none.columns = {0, 3};
    none.singleFixes.clear();
    qel::Conflict spent;
    spent.outOfWork = true;
    std::vector<std::string> const names = {"a", "b", "c", "d"};
    struct Case {
        qel::Conflict conflict;
        std::size_t cols;
        std::vector<std::string> names;
        char const* says;
    };
    for (Case const& c : {
             Case{found, 4, {}, "; no weights within the bounds meet the total of column 3 alone; dropping column 3 "
                                "would leave totals that can be met"},
             Case{none, 4, names, "; no weights within the bounds meet the totals of a, d together, though they meet "
                                  "those of any fewer of them; no one column dropped leaves totals that can be met"},
             Case{spent, 4, {}, "; the conflicting totals were not found within the search's work"},
             Case{qel::Conflict(), 1001, {}, "; the conflicting totals are sought among at most 1000 columns"},
             Case{qel::Conflict(), 4, {}, ""},
         })
        EXPECT_EQ(c.says, qel::calibrate::conflictClause(c.conflict, c.cols, c.names));
}

} // namespace
