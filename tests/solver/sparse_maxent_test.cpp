// maxentWeights over a sparse F: the bits of the full F up to the dense
// limit (sets and replicate priors too), and beyond it, on the sparse
// raking engine of [1 F], the targets met, the weights of the full F to
// 1e-9, the same dropped columns, the full F's exit flags where the
// targets are beyond or on the boundary of what the rows reach, and bits
// that do not depend on the threads.

#include "FactorLevels.h"
#include "SparseCalibration.h"
#include "SparseMaxent.h"
#include "ThreadTeam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using qel::MaxentStatus;

// F in full (column-major) and in compressed columns, its zeros left out.
struct Problem {
    std::size_t rows = 0, cols = 0;
    std::vector<double> f;
    std::vector<double> prior; // empty: uniform
    std::vector<double> values;
    // After compress() this holds cols + 1 offsets: column k's entries are at starts[k] up to but
    // not including starts[k + 1], so the leading 0 must be there before the first column is
    // added.
    std::vector<std::size_t> rowIndices, starts{0};

    // Appends to values, rowIndices and starts without clearing them, so a caller that edits f
    // afterwards has to empty the first two and put starts back to {0} before calling again. For
    // two columns of three rows, {1, 0, 3} and {0, 0, 0}, it gives values {1, 3}, rowIndices {0,
    // 2} and starts {0, 2, 2}: a column of zeros shows as two equal offsets.
    void compress()
    {
        for (std::size_t k = 0; k < cols; ++k) {
            for (std::size_t i = 0; i < rows; ++i)
                if (f[k * rows + i] != 0.0) {
                    values.push_back(f[k * rows + i]);
                    rowIndices.push_back(i);
                }
            starts.push_back(values.size());
        }
    }
    // Pointers into this object's own vectors, so the result is usable only while the Problem
    // lives and its compressed columns are not changed.
    qel::CalibrationSparseX sparse() const { return {values.data(), rowIndices.data(), starts.data()}; }
    // Borrows f and prior in the same way. With several prior columns, prior holds them one after
    // another, rows values each; an empty prior becomes a null pointer whatever priorColumns says.
    qel::MaxentProblemView view(std::size_t priorColumns = 1) const
    {
        qel::MaxentProblemView v;
        v.features = f.data();
        v.rows = rows;
        v.cols = cols;
        v.prior = prior.empty() ? nullptr : prior.data();
        v.priorColumns = priorColumns;
        return v;
    }
    // Does not divide by the sum of w, so it is a mean only for weights that sum to 1. It reads
    // the full f, which makes it a check on the sparse solver that does not go through the
    // compressed columns.
    double mean(std::size_t k, double const* w) const
    {
        double m = 0.0;
        for (std::size_t i = 0; i < rows; ++i)
            m += w[i] * f[k * rows + i];
        return m;
    }
};

// Every level of each factor a column of indicators (the first factor's
// last level held by no row where asked), then the extra columns: a
// continuous one among zeros, a column of zeros, a constant one.
enum class Extra { continuous, empty, constant };

// The order of the draws is part of the problem: the indicators come first, then the extras, then
// the prior, all from the caller's generator. Adding or moving a draw changes this problem and
// those made after it from the same generator.
Problem margins(std::mt19937_64& random, std::size_t n, std::vector<std::size_t> const& levels,
                std::vector<Extra> const& extras, bool emptyLevel, bool priorZeros)
{
    Problem p;
    p.rows = n;
    for (std::size_t f = 0; f < levels.size(); ++f)
        factor_levels::appendIndicators(random, n, levels[f], f == 0 && emptyLevel ? levels[f] - 1 : levels[f], p.f);
    std::normal_distribution<double> normal;
    for (Extra e : extras)
        for (std::size_t i = 0; i < n; ++i)
            p.f.push_back(e == Extra::continuous ? (random() % 3 == 0 ? 0.0 : 50.0 + 10.0 * normal(random))
                          : e == Extra::constant ? 3.0
                                                 : 0.0);
    // Counted from what was appended: levels {3, 4} and one extra over 400 rows give 3,200 values,
    // hence 8 columns.
    p.cols = p.f.size() / n;
    std::uniform_real_distribution<double> uniform;
    p.prior.resize(n);
    // Prior weights lie between 1 and 10. Where zeros are asked for, about one row in 17 gets one,
    // but never among the first 200 rows, so some rows always keep prior weight.
    for (std::size_t i = 0; i < n; ++i)
        p.prior[i] = priorZeros && i >= 200 && random() % 17 == 0 ? 0.0 : 1.0 + 9.0 * uniform(random);
    p.compress();
    return p;
}

// The means of a perturbed weighting of the rows with prior weight: met
// strictly inside.
std::vector<double> targetsOf(Problem const& p, std::mt19937_64& random)
{
    // The factors are bounded away from 0, so each row with prior weight keeps a positive share
    // and the targets can be met without driving any of those weights to 0. Rows of prior 0 stay
    // at 0.
    std::uniform_real_distribution<double> g(0.7, 1.4);
    std::vector<double> w(p.rows);
    double sum = 0.0;
    // Only the first prior column is read here, even when the problem holds several.
    for (std::size_t i = 0; i < p.rows; ++i)
        sum += w[i] = (p.prior.empty() ? 1.0 : p.prior[i]) * g(random);
    for (double& v : w)
        v /= sum;
    // A constant column's target its value, as a caller gives it.
    std::vector<double> t(p.cols);
    // Summing w[i] * 3.0 may round to a value just beside 3, which no weighting of a constant
    // column could meet exactly. Columns of zeros, a level held by no row included, take this
    // branch too and get a target of exactly 0.
    for (std::size_t k = 0; k < p.cols; ++k)
        t[k] = std::all_of(p.f.begin() + k * p.rows, p.f.begin() + (k + 1) * p.rows,
                           [&](double v) { return v == p.f[k * p.rows]; })
             ? p.f[k * p.rows]
             : p.mean(k, w.data());
    return t;
}

struct Solved {
    std::vector<double> w;
    std::vector<qel::MaxentResult> results;
};

// The view is given without its dense features, so the sparse solver has only the compressed
// columns to read F from.
Solved solveSparse(Problem const& p, std::vector<double> const& targets, std::size_t sets = 1,
                   std::size_t priorColumns = 1, unsigned threads = 1)
{
    std::size_t const solves = qel::maxentSolveCount(sets, priorColumns);
    Solved out;
    // No weight is negative: an element the solver leaves unwritten keeps its -7 and upsets the
    // sum in expectMet, or the comparison with a solver that did write it.
    out.w.assign(p.rows * solves, -7.0);
    out.results.resize(solves);
    qel::MaxentProblemView v = p.view(priorColumns);
    v.features = nullptr;
    qel::ThreadTeam team(threads);
    qel::maxentWeightsSparse(v, p.sparse(), targets.data(), sets, out.w.data(), out.results.data(),
                             qel::MaxentOptions(), team);
    return out;
}

// Sizes and fills its output as solveSparse does, so the two results can be compared element by
// element.
Solved solveFull(Problem const& p, std::vector<double> const& targets, std::size_t sets = 1,
                 std::size_t priorColumns = 1)
{
    std::size_t const solves = qel::maxentSolveCount(sets, priorColumns);
    Solved out;
    out.w.assign(p.rows * solves, -7.0);
    out.results.resize(solves);
    qel::maxentWeightsMany(p.view(priorColumns), targets.data(), sets, out.w.data(), out.results.data());
    return out;
}

// Stricter than ==, which takes 0.0 and -0.0 as equal, and unlike == it accepts NaNs of the same
// bits. The sizes are compared first so that memcmp cannot read past the shorter vector.
bool sameBits(std::vector<double> const& a, std::vector<double> const& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// For a single solve only: it sums all of s.w, which for two solves would come to 2.
void expectMet(Problem const& p, std::vector<double> const& t, Solved const& s, double tolerance)
{
    double sum = 0.0;
    for (double w : s.w)
        sum += w;
    EXPECT_NEAR(1.0, sum, 1e-12);
    for (std::size_t k = 0; k < p.cols; ++k)
        EXPECT_NEAR(t[k], p.mean(k, s.w.data()), tolerance) << "column " << k;
}

} // namespace

TEST(SparseMaxent, UpToTheDenseLimitTheBitsOfTheFullF)
{
    std::mt19937_64 random(71);
    struct Few {
        std::size_t n;
        std::vector<std::size_t> levels;
        std::vector<Extra> extras;
        bool emptyLevel, priorZeros, uniform;
        std::size_t sets, priorColumns;
    };
    std::vector<Few> const cases = {
        {400, {3, 4}, {Extra::continuous}, false, false, false, 1, 1},
        {600, {5, 6}, {Extra::empty, Extra::continuous}, true, true, false, 1, 1},
        {300, {4}, {Extra::constant, Extra::continuous}, false, true, true, 1, 1},
        {500, {3, 5}, {Extra::continuous}, false, true, false, 3, 1},
        {500, {3, 5}, {Extra::continuous}, false, false, false, 1, 3},
        {500, {2, 7}, {}, true, true, false, 2, 2},
    };
    for (Few const& c : cases) {
        SCOPED_TRACE("n " + std::to_string(c.n) + " sets " + std::to_string(c.sets) + " priors " +
                     std::to_string(c.priorColumns));
        Problem p = margins(random, c.n, c.levels, c.extras, c.emptyLevel, c.priorZeros);
        // This comes before targetsOf, which must see the prior that the solvers will see. Each
        // further prior column is the first one times 0 (one row in five) or times 1, 2 or 3, so a
        // row of prior 0 in the first column has none in the others either.
        if (c.uniform)
            p.prior.clear();
        else
            for (std::size_t j = 1; j < c.priorColumns; ++j)
                for (std::size_t i = 0; i < p.rows; ++i)
                    p.prior.push_back(p.prior[i] * (random() % 5 == 0 ? 0.0 : 1.0 + (random() % 3)));
        std::vector<double> targets(c.sets * p.cols);
        for (std::size_t s = 0; s < c.sets; ++s) {
            std::vector<double> const t = targetsOf(p, random);
            // The sets are interleaved, with all sets of column 0 first: with 3 sets, set 1 of
            // column 2 is at 2 * 3 + 1 = 7.
            for (std::size_t k = 0; k < p.cols; ++k)
                targets[k * c.sets + s] = t[k];
        }
        Solved const full = solveFull(p, targets, c.sets, c.priorColumns);
        Solved const sparse = solveSparse(p, targets, c.sets, c.priorColumns, 3);
        EXPECT_TRUE(sameBits(full.w, sparse.w));
        for (std::size_t s = 0; s < full.results.size(); ++s) {
            qel::MaxentResult const &a = full.results[s], &b = sparse.results[s];
            EXPECT_EQ(a.status, b.status);
            EXPECT_TRUE(sameBits(a.lambda, b.lambda));
            EXPECT_EQ(a.dropped, b.dropped);
            EXPECT_EQ(a.message, b.message);
            EXPECT_EQ(0, std::memcmp(&a.logNormaliser, &b.logNormaliser, sizeof(double)));
        }
    }
}

TEST(SparseMaxent, BeyondTheLimitTheWeightsOfTheFullF)
{
    std::mt19937_64 random(73);
    struct Many {
        std::size_t n;
        std::vector<std::size_t> levels;
        std::vector<Extra> extras;
        bool emptyLevel, priorZeros, uniform;
    };
    // The column counts are 90, 71, 72 and 76.
    std::vector<Many> const cases = {
        {3000, {20, 30, 40}, {}, false, false, false},
        {4000, {10, 60}, {Extra::continuous}, false, true, false},
        {3000, {70}, {Extra::continuous, Extra::empty}, false, false, true},
        {5000, {30, 45}, {Extra::constant}, false, true, false},
    };
    for (Many const& c : cases) {
        SCOPED_TRACE("n " + std::to_string(c.n) + " levels " + std::to_string(c.levels.size()));
        Problem p = margins(random, c.n, c.levels, c.extras, c.emptyLevel, c.priorZeros);
        if (c.uniform)
            p.prior.clear();
        // Should the dense limit ever be raised past these sizes, both solves would take the full
        // path and the comparison would prove nothing; this stops the test instead.
        ASSERT_FALSE(qel::sparseSolvedInFull(p.rows, p.cols));
        std::vector<double> const t = targetsOf(p, random);
        Solved const sparse = solveSparse(p, t);
        qel::MaxentResult const& r = sparse.results[0];
        ASSERT_EQ(MaxentStatus::converged, r.status) << r.message;
        EXPECT_LE(r.residual, 1e-10);
        expectMet(p, t, sparse, 1e-10);
        Solved const full = solveFull(p, t);
        qel::MaxentResult const& f = full.results[0];
        ASSERT_EQ(MaxentStatus::converged, f.status) << f.message;
        // Each factor's indicators sum to 1 in every row, so beside the column of ones some
        // columns are redundant. Which of them goes is a choice, and both solvers have to make the
        // same one.
        EXPECT_EQ(f.dropped, r.dropped);
        // The tolerance is relative to the row's own weight, so a row to which the full solve
        // gives exactly 0 must have exactly 0 here as well.
        for (std::size_t i = 0; i < p.rows; ++i)
            ASSERT_NEAR(full.w[i], sparse.w[i], 1e-9 * full.w[i]) << "row " << i;
        EXPECT_NEAR(f.relativeEntropy, r.relativeEntropy, 1e-9);
        EXPECT_NEAR(f.logNormaliser, r.logNormaliser, 1e-9 * std::fabs(f.logNormaliser));
        EXPECT_NEAR(f.effectiveSampleSize, r.effectiveSampleSize, 1e-9 * f.effectiveSampleSize);
        EXPECT_TRUE(r.covariance.empty());
    }
}

TEST(SparseMaxent, BeyondTheLimitTheFlagsOfTheFullFOnAndBeyondTheBoundary)
{
    std::mt19937_64 random(79);
    struct Edge {
        char const* name;
        MaxentStatus status;
        // The targets changed from an interior set.
        void (*change)(Problem const& p, std::vector<double>& t);
    };
    // Levels 0..29 of the first factor, 30..69 of the second, then a
    // continuous column (70) among zeros.
    std::vector<Edge> const edges = {
        {"a level's target 0", MaxentStatus::boundary,
         [](Problem const&, std::vector<double>& t) {
             // Level 3's share moves to level 29 so that the first factor's targets still sum to
             // 1; setting t[3] to 0 alone would make them infeasible rather than on the boundary.
             // The share has to be moved before it is cleared.
             t[29] += t[3];
             t[3] = 0.0;
         }},
        {"a level's target 1", MaxentStatus::boundary,
         [](Problem const& p, std::vector<double>& t) {
             // The other columns' means under the prior over that level's rows.
             double mass = 0.0;
             // With all weight on level 5's rows, the remaining targets must be ones those rows
             // can reach, and their own prior means are. Two such rows with priors 2 and 6 and
             // continuous values 0 and 50 would give 300 / 8 = 37.5.
             std::vector<double> sums(p.cols, 0.0);
             for (std::size_t i = 0; i < p.rows; ++i)
                 if (p.f[5 * p.rows + i] == 1.0) {
                     mass += p.prior[i];
                     for (std::size_t k = 0; k < p.cols; ++k)
                         sums[k] += p.prior[i] * p.f[k * p.rows + i];
                 }
             for (std::size_t k = 0; k < p.cols; ++k)
                 t[k] = k < 30 ? (k == 5 ? 1.0 : 0.0) : sums[k] / mass;
         }},
        {"a target above its column's values", MaxentStatus::infeasible,
         [](Problem const&, std::vector<double>& t) { t[4] = 1.25; }},
        {"a target below its column's values", MaxentStatus::infeasible,
         [](Problem const& p, std::vector<double>& t) {
             // Starting from 0 loses nothing, as lo only has to be no higher than any value in the
             // column; one less is then below all of them.
             double lo = 0.0;
             for (std::size_t i = 0; i < p.rows; ++i)
                 lo = std::fmin(lo, p.f[70 * p.rows + i]);
             t[70] = lo - 1.0;
         }},
        {"a continuous target at its largest value", MaxentStatus::boundary,
         [](Problem const& p, std::vector<double>& t) {
             // Finds the first row holding the largest value and takes the whole row as the
             // targets, so the other columns agree with the weight being pressed onto that value.
             std::size_t at = 0;
             for (std::size_t i = 0; i < p.rows; ++i)
                 at = p.f[70 * p.rows + i] > p.f[70 * p.rows + at] ? i : at;
             t[70] = p.f[70 * p.rows + at];
             for (std::size_t k = 0; k < 70; ++k)
                 t[k] = p.f[k * p.rows + at];
         }},
        {"levels of two factors that no row joins so", MaxentStatus::infeasible,
         [](Problem const&, std::vector<double>& t) {
             // Level 0 of the first factor's rows are all at level 0 of
             // the second (margins() below makes them so): more of the
             // first than of the second cannot be.
             t[0] = t[30] + 0.02;
             t[1] -= 0.02;
         }},
    };
    Problem p = margins(random, 3000, {30, 40}, {Extra::continuous}, false, true);
    for (std::size_t i = 0; i < p.rows; ++i)
        if (p.f[i] == 1.0) { // first factor's level 0: second's level 0 too
            for (std::size_t k = 30; k < 70; ++k)
                p.f[k * p.rows + i] = k == 30 ? 1.0 : 0.0;
        }
    // f was edited after margins() had compressed it, and compress() appends, so the old columns
    // have to go first. The interior targets are computed after the edit for the same reason: they
    // must fit the changed rows.
    p.values.clear();
    p.rowIndices.clear();
    p.starts = {0};
    p.compress();
    std::vector<double> const interior = targetsOf(p, random);
    for (Edge const& e : edges) {
        SCOPED_TRACE(e.name);
        std::vector<double> t = interior;
        e.change(p, t);
        Solved const full = solveFull(p, t);
        // The full solve is checked first, which shows that the changed targets are the kind the
        // table claims before the sparse solve is held to it.
        ASSERT_EQ(e.status, full.results[0].status) << full.results[0].message;
        Solved const sparse = solveSparse(p, t);
        qel::MaxentResult const& r = sparse.results[0];
        ASSERT_EQ(e.status, r.status) << r.message;
        if (e.status == MaxentStatus::infeasible) {
            for (double w : sparse.w)
                ASSERT_TRUE(std::isnan(w));
            EXPECT_FALSE(r.conflict.empty());
            continue;
        }
        expectMet(p, t, sparse, 1e-9);
        // Weight on exactly the rows the full F's face weights.
        for (std::size_t i = 0; i < p.rows; ++i)
            ASSERT_EQ(full.w[i] > 0.0, sparse.w[i] > 0.0) << "row " << i;
        for (std::size_t i = 0; i < p.rows; ++i)
            ASSERT_NEAR(full.w[i], sparse.w[i], 1e-9 * full.w[i] + 1e-300) << "row " << i;
    }
}

TEST(SparseMaxent, BeyondTheLimitBitsDoNotDependOnTheThreads)
{
    std::mt19937_64 random(83);
    // 50 + 200 + 400 + 1 = 651 columns over 40,000 rows, about 26 million values in the full f.
    Problem const p = margins(random, 40000, {50, 200, 400}, {Extra::continuous}, true, true);
    std::vector<double> const t = targetsOf(p, random);
    Solved const one = solveSparse(p, t, 1, 1, 1);
    ASSERT_EQ(MaxentStatus::converged, one.results[0].status) << one.results[0].message;
    for (unsigned threads : {2u, 3u, 8u}) {
        Solved const many = solveSparse(p, t, 1, 1, threads);
        EXPECT_TRUE(sameBits(one.w, many.w)) << threads << " threads";
        EXPECT_TRUE(sameBits(one.results[0].lambda, many.results[0].lambda)) << threads << " threads";
        EXPECT_EQ(one.results[0].message, many.results[0].message);
    }
}

TEST(SparseMaxent, BeyondTheProgrammeAVerdictRestsOnACertificateOrIsUndecided)
{
    // Over 1,000 columns the feasibility programme does not run: targets
    // that no row joins (a level of the first factor whose rows all hold
    // level 0 of the second, given more weight than that level) are -1 by
    // Newton's iterate, or undecided and said so; never weights.
    std::mt19937_64 random(89);
    Problem p = margins(random, 20000, {600, 500}, {}, false, false);
    for (std::size_t i = 0; i < p.rows; ++i)
        if (p.f[i] == 1.0)
            for (std::size_t k = 600; k < 1100; ++k)
                p.f[k * p.rows + i] = k == 600 ? 1.0 : 0.0;
    p.values.clear();
    p.rowIndices.clear();
    p.starts = {0};
    p.compress();
    // The extra column is the one of ones in [1 F], making 1,101. If the programme could run at
    // this size, the test would no longer reach the case it is about.
    ASSERT_FALSE(qel::calibrate::sparseProgrammeAffordable(p.rows, p.cols + 1));
    std::vector<double> t = targetsOf(p, random);
    // Afterwards t[0] is t[600] + 1e-4, although every row of level 0 also counts towards column
    // 600. With t[0] = 0.0017 and t[600] = 0.0036, more is 0.0020 and each of the 599 other levels
    // gives up about 3.3e-6, so the factor's targets still sum to 1 and only the joint condition
    // is broken.
    double const more = t[600] + 1e-4 - t[0]; // taken evenly from the factor's other levels
    t[0] += more;
    for (std::size_t k = 1; k < 600; ++k)
        t[k] -= more / 599.0;
    Solved const sparse = solveSparse(p, t, 1, 1, 4);
    qel::MaxentResult const& r = sparse.results[0];
    // Either outcome is accepted, but running out of iterations only if the message admits that
    // the question is undecided.
    if (r.status == MaxentStatus::iterationLimit)
        EXPECT_NE(std::string::npos, r.message.find("undecided")) << r.message;
    else
        ASSERT_EQ(MaxentStatus::infeasible, r.status) << r.message;
    EXPECT_NE(std::string::npos, r.message.find("1000 columns")) << r.message;
}
