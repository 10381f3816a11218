// calibrateWeights over a sparse X: the same bits as the full X where both
// take the full path (few columns), the same weights to 1e-12 where the
// sparse one takes conjugate gradients, the totals met over generated
// categorical margins with their dependent levels, bits independent of the
// threads, and the certificates of totals that cannot be met.

#include "CalibrationChecks.h"
#include "FactorLevels.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace calibration_checks;
using qel::CalibrationStatus;

namespace {

// A problem's X in compressed columns, its zeros left out.
struct SparseX {
    std::vector<double> values;
    std::vector<std::size_t> rows;
    std::vector<std::size_t> starts{0};
    qel::CalibrationSparseX view() const { return {values.data(), rows.data(), starts.data()}; }
};

SparseX sparseOf(Problem const& p)
{
    SparseX s;
    for (std::size_t k = 0; k < p.cols; ++k) {
        for (std::size_t i = 0; i < p.rows; ++i)
            if (p.x(i, k) != 0.0) {
                s.values.push_back(p.x(i, k));
                s.rows.push_back(i);
            }
        s.starts.push_back(s.values.size());
    }
    return s;
}

Solved solveSparse(Problem const& p, SparseX const& s, std::string const& method, std::size_t threads = 0)
{
    qel::CalibrationSparseX const x = s.view();
    qel::CalibrationProblemView v = p.view();
    v.features = nullptr;
    v.sparse = &x;
    Solved out;
    out.w.assign(p.rows, -7.0);
    qel::CalibrationOptions options;
    options.method = method;
    options.threads = threads;
    out.result = qel::calibrateWeights(v, p.totals.data(), out.w.data(), options);
    return out;
}

bool sameBits(std::vector<double> const& a, std::vector<double> const& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Full sets of levels of factors (every level a column), the first set
// perhaps with a level that no unit has, design weights 1 to 50; a
// continuous column after them where asked.
Problem margins(std::mt19937_64& random, std::size_t n, std::vector<std::size_t> const& levels, bool emptyLevel,
                bool continuous)
{
    Problem p;
    p.rows = n;
    for (std::size_t f = 0; f < levels.size(); ++f)
        factor_levels::appendIndicators(random, n, levels[f], f == 0 && emptyLevel ? levels[f] - 1 : levels[f],
                                        p.features);
    if (continuous) {
        std::normal_distribution<double> normal;
        for (std::size_t i = 0; i < n; ++i)
            p.features.push_back(random() % 3 == 0 ? 0.0 : 100.0 + 30.0 * normal(random));
    }
    p.cols = p.features.size() / n;
    std::uniform_real_distribution<double> uniform;
    p.design.resize(n);
    for (double& d : p.design)
        d = 1.0 + 49.0 * uniform(random);
    return p;
}

struct MarginCase {
    char const* method;
    std::size_t n;
    std::vector<std::size_t> levels;
    bool emptyLevel;
    bool continuous;
    double L, U; // both 0 for none
};

std::vector<MarginCase> const marginCases = {
    {"raking", 3000, {20, 30, 40}, false, false, 0, 0},
    {"raking", 5000, {10, 60}, true, true, 0, 0},
    {"raking", 4000, {70}, false, true, 0.5, 2.0},
    {"linear", 3000, {25, 50}, false, true, 0, 0},
    {"truncated", 4000, {30, 45}, true, false, 0.6, 1.8},
    {"logit", 3000, {15, 25, 35}, false, false, 0.4, 2.5},
};

Problem marginProblem(MarginCase const& c, std::mt19937_64& random)
{
    Problem p = margins(random, c.n, c.levels, c.emptyLevel, c.continuous);
    if (c.L != 0.0 || c.U != 0.0)
        p.bounds = {c.L, c.U};
    double const lo = c.L != 0.0 ? c.L : 0.7, hi = c.U != 0.0 ? c.U : 1.4;
    totalsFrom(p, random, lo, hi, c.L != 0.0 ? 0.2 : 0.0);
    return p;
}

} // namespace

TEST(SparseCalibration, FewColumnsHaveTheBitsOfTheFullX)
{
    std::mt19937_64 random(41);
    struct Few {
        char const* method;
        std::size_t n;
        std::vector<Column> kinds;
        double L, U;
    };
    std::vector<Few> const cases = {
        {"raking", 500, {Column::constant, Column::category, Column::continuous}, 0, 0},
        {"linear", 800, {Column::constant, Column::category, Column::category}, 0.8, 1.3},
        {"logit", 20000, {Column::constant, Column::category, Column::skewed}, 0.5, 2.5},
        {"truncated", 3000, {Column::category, Column::continuous}, 0.7, 1.5},
    };
    for (Few const& c : cases)
        for (int variant = 0; variant < 3; ++variant) {
            SCOPED_TRACE(std::string(c.method) + " n " + std::to_string(c.n) + " variant " + std::to_string(variant));
            Problem p = generated(random, c.n, c.kinds, variant == 1);
            if (variant == 2) {
                // A column 0 on every unit, whose total is 0: dropped alike.
                p.features.insert(p.features.end(), p.rows, 0.0);
                ++p.cols;
            }
            if (c.L != 0.0)
                p.bounds = {c.L, c.U};
            totalsFrom(p, random, c.L != 0.0 ? c.L : 0.7, c.L != 0.0 ? c.U : 1.4, 0.2);
            Solved const full = solve(p, c.method);
            Solved const sparse = solveSparse(p, sparseOf(p), c.method);
            EXPECT_EQ(full.result.status, sparse.result.status) << sparse.result.message;
            EXPECT_TRUE(sameBits(full.w, sparse.w));
            EXPECT_TRUE(sameBits(full.result.lambda, sparse.result.lambda));
            EXPECT_EQ(full.result.dropped, sparse.result.dropped);
            EXPECT_EQ(full.result.message, sparse.result.message);
        }
}

TEST(SparseCalibration, ConjugateGradientsMeetCategoricalMarginsAsTheFullPathDoes)
{
    std::mt19937_64 random(43);
    for (MarginCase const& c : marginCases)
        for (int repeat = 0; repeat < 2; ++repeat) {
            SCOPED_TRACE(std::string(c.method) + " n " + std::to_string(c.n) + " repeat " + std::to_string(repeat));
            Problem const p = marginProblem(c, random);
            ASSERT_GT(p.cols, qel::sparseDenseColumns);
            Solved const sparse = solveSparse(p, sparseOf(p), c.method);
            expectOptimal(p, c.method, sparse);
            Solved const full = solve(p, c.method);
            ASSERT_EQ(CalibrationStatus::converged, full.result.status) << full.result.message;
            // The full path finds the same dependent levels: every factor
            // after the first loses its last.
            EXPECT_EQ(full.result.dropped, sparse.result.dropped);
            for (std::size_t i = 0; i < p.rows; ++i)
                ASSERT_NEAR(full.w[i], sparse.w[i], 1e-12 * std::fabs(full.w[i])) << "row " << i;
        }
}

TEST(SparseCalibration, BitsDoNotDependOnTheThreads)
{
    std::mt19937_64 random(47);
    for (char const* method : {"raking", "logit"}) {
        SCOPED_TRACE(method);
        Problem p = margins(random, 40000, {50, 200, 400}, true, true);
        if (std::string(method) == "logit")
            p.bounds = {0.5, 2.0};
        totalsFrom(p, random, 0.6, 1.6, 0.0);
        SparseX const s = sparseOf(p);
        Solved const one = solveSparse(p, s, method, 1);
        expectOptimal(p, method, one);
        for (std::size_t threads : {2u, 3u, 8u}) {
            Solved const many = solveSparse(p, s, method, threads);
            EXPECT_TRUE(sameBits(one.w, many.w)) << threads << " threads";
            EXPECT_TRUE(sameBits(one.result.lambda, many.result.lambda)) << threads << " threads";
        }
    }
}

TEST(SparseCalibration, TotalsThatCannotBeMetCarryTheirCertificate)
{
    std::mt19937_64 random(53);
    struct Impossible {
        char const* name;
        std::vector<std::size_t> levels;
        double L, U;
        void (*spoil)(Problem&);
        char const* says;
    };
    // The first factor's last level has no unit; a continuous column
    // follows the levels of one factor.
    std::vector<Impossible> const cases = {
        {"a level with no units", {70}, 0, 0, [](Problem& p) { p.totals[69] = 3.0; },
         "is not 0, though its column is 0 on every unit"},
        {"a total beyond what U reaches", {70}, 0.5, 2.0,
         [](Problem& p) {
             double most = 0.0;
             for (std::size_t i = 0; i < p.rows; ++i)
                 most += 2.0 * p.design[i] * p.x(i, 5);
             p.totals[5] = most * (1 + 1e-6);
         },
         "is more than its column reaches within the bounds"},
        {"a total below what L reaches", {70}, 0.5, 2.0,
         [](Problem& p) {
             double least = 0.0;
             for (std::size_t i = 0; i < p.rows; ++i)
                 least += 0.5 * p.design[i] * p.x(i, 45);
             p.totals[45] = least * (1 - 1e-6);
         },
         "is less than its column reaches within the bounds"},
        {"a negative total under raking", {70}, 0, 0, [](Problem& p) { p.totals[7] = -1.0; },
         "is less than its column reaches within the bounds"},
        {"factors of other sizes", {40, 60}, 0, 0,
         [](Problem& p) {
             for (std::size_t k = 40; k < p.cols; ++k)
                 p.totals[k] *= 1.01;
         },
         "columns 41 to 100 add up to"},
    };
    for (Impossible const& c : cases) {
        SCOPED_TRACE(c.name);
        Problem p = margins(random, 3000, c.levels, true, c.levels.size() == 1);
        if (c.L != 0.0)
            p.bounds = {c.L, c.U};
        totalsFrom(p, random, 0.8, 1.2, 0.0);
        c.spoil(p);
        Solved const s = solveSparse(p, sparseOf(p), "raking");
        ASSERT_EQ(CalibrationStatus::infeasible, s.result.status) << s.result.message;
        EXPECT_NE(std::string::npos, s.result.message.find(c.says)) << s.result.message;
        for (double w : s.w)
            ASSERT_TRUE(std::isnan(w));
        // The full path, over the same X in full, finds the same verdict.
        Solved const full = solve(p, "raking");
        EXPECT_EQ(CalibrationStatus::infeasible, full.result.status) << full.result.message;
        // The conflict, searched over the columns in full, holds the column
        // at fault.
        EXPECT_FALSE(s.result.conflict.empty()) << s.result.message;
    }
}

TEST(SparseCalibration, ADependenceOfAnotherKindIsSolvedInItsRangeOrLeftUndecided)
{
    // One factor's levels twice over, beyond the programme's 1000 columns:
    // the second set's last level is dropped, its others are each the same
    // column as one of the first set's, a dependence of another kind.
    std::mt19937_64 random(59);
    Problem p = margins(random, 3000, {1100}, false, false);
    p.features.insert(p.features.end(), p.features.begin(), p.features.end());
    p.cols *= 2;
    p.bounds = {0.5, 2.0};
    totalsFrom(p, random, 0.7, 1.4, 0.0);
    Solved const met = solveSparse(p, sparseOf(p), "raking");
    expectOptimal(p, "raking", met);
    EXPECT_EQ(std::vector<std::size_t>{2199}, met.result.dropped);
    // Two twins' totals moved apart, every total within its own reach and
    // the sets' sums kept: no weights, with a certificate only where
    // Newton's iterate gives one; else undecided, and the message says so.
    p.totals[1100 + 3] *= 1.05;
    p.totals[1100 + 4] -= p.totals[1100 + 3] / 1.05 * 0.05;
    Solved const split = solveSparse(p, sparseOf(p), "raking");
    if (split.result.status == CalibrationStatus::infeasible) {
        EXPECT_NE(std::string::npos, split.result.message.find("the certificate's margin")) << split.result.message;
    } else {
        ASSERT_EQ(CalibrationStatus::iterationLimit, split.result.status) << split.result.message;
        EXPECT_NE(std::string::npos, split.result.message.find("undecided")) << split.result.message;
    }
}

TEST(SparseCalibration, ScaleBoundsPerUnitAndManySetsOnConjugateGradients)
{
    std::mt19937_64 random(67);
    Problem p = margins(random, 4000, {30, 50}, false, true);
    std::uniform_real_distribution<double> uniform;
    p.scale.resize(p.rows);
    for (double& q : p.scale)
        q = 0.5 + 1.5 * uniform(random);
    p.bounds.resize(2 * p.rows);
    for (std::size_t i = 0; i < p.rows; ++i) {
        p.bounds[i] = 0.3 + 0.3 * uniform(random);
        p.bounds[p.rows + i] = 1.6 + uniform(random);
    }
    totalsFrom(p, random, 0.75, 1.5, 0.0);
    SparseX const s = sparseOf(p);
    Solved const one = solveSparse(p, s, "raking");
    expectOptimal(p, "raking", one);
    Solved const full = solve(p, "raking");
    for (std::size_t i = 0; i < p.rows; ++i)
        ASSERT_NEAR(full.w[i], one.w[i], 1e-12 * std::fabs(full.w[i])) << "row " << i;

    // Two total sets in one call: each with the bits of its own call.
    Problem other = p;
    totalsFrom(other, random, 0.8, 1.4, 0.0);
    std::vector<double> sets(2 * p.cols);
    for (std::size_t k = 0; k < p.cols; ++k) {
        sets[2 * k] = p.totals[k];
        sets[2 * k + 1] = other.totals[k];
    }
    qel::CalibrationSparseX const x = s.view();
    qel::CalibrationProblemView v = p.view();
    v.features = nullptr;
    v.sparse = &x;
    std::vector<double> weights(2 * p.rows);
    std::vector<qel::CalibrationResult> results(2);
    qel::CalibrationOptions options;
    qel::calibrateWeightsMany(v, sets.data(), 2, weights.data(), results.data(), options);
    Solved const second = solveSparse(other, s, "raking");
    EXPECT_TRUE(sameBits(one.w, std::vector<double>(weights.begin(), weights.begin() + p.rows)));
    EXPECT_TRUE(sameBits(second.w, std::vector<double>(weights.begin() + p.rows, weights.end())));
}
