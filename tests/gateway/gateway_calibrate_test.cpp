// calibrateWeights as MATLAB calls it with a sparse X: the built MEX file
// loaded into the test host, the sparse inputs it refuses, and its answers
// against those of the same X in full: the same bits up to
// sparseDenseColumns columns, the same weights to 1e-12 beyond.

#include "FactorLevels.h"
#include "FailingCalls.h"
#include "HostInputs.h"
#include "MexFile.h"

#include "CalibrateWeights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using mexhost::ClassId;
using namespace host_inputs;

MexFile const& calibrate()
{
    // Loaded on the first call and kept until the program ends, so all tests here share one load.
    // The failing cases carry this function, not the file, and so load nothing until they run.
    static MexFile const file(QEL_MEX_FILE_calibrateWeights);
    return file;
}

// Four units, a constant and an indicator, in full and sparse.
std::vector<double> const fourUnits = {1, 1, 1, 1, 1, 0, 1, 0};
// Values run column by column: the first four are the constant, the last four the indicator of
// units 1 and 3. fourUnits must stay defined above this, since it is read here during
// initialization.
Maker const sparseX = sparseOf(ClassId::Double, 4, 2, fourUnits);
// The design weights below already meet these: 2 + 2 + 3 + 3 = 10 over all units, and 2 + 3 = 5
// over units 1 and 3.
Maker const totals = row({10, 5});
Maker const design = doubles({4, 1}, {2, 2, 3, 3});

// Each case spoils one thing in an otherwise matching call, so the error can have only that cause.
// The NaN is at offset 6 of four-row columns, hence row 3, column 2, counted from 1.
INSTANTIATE_TEST_SUITE_P(GatewayCalibrateSparse, FailingCalls, ::testing::ValuesIn(failingCallsOf("calibrateWeights", calibrate, {
    FailingCall{"ComplexSparseX", 1,
                {[] { return mexhost::makeSparse(ClassId::Double, 4, 2, {0, 4, 6}, {0, 1, 2, 3, 0, 2}, {1, 1, 1, 1, 1, 1},
                                                 {0, 0, 1, 0, 0, 0}); },
                 totals, design},
                "First arg must not be complex where it is sparse", "sparse"},
    FailingCall{"SparseTotals", 1, {sparseX, sparseOf(ClassId::Double, 1, 2, {10, 5}), design},
                "Second arg must not be sparse", "sparse"},
    FailingCall{"SparseDesign", 1, {sparseX, totals, sparseOf(ClassId::Double, 4, 1, {2, 2, 3, 3})},
                "Third arg must not be sparse", "sparse"},
    FailingCall{"NanInSparseX", 1,
                {sparseOf(ClassId::Double, 4, 2, {1, 1, 1, 1, 0, 0, std::numeric_limits<double>::quiet_NaN(), 1}),
                 totals, design},
                "X must be finite: row 3, column 2", "nonFinite"},
    FailingCall{"SparseXOfTwoColumnsThreeTotals", 1, {sparseX, row({10, 5, 1}), design},
                "Totals must have one column per column of X", "sizeMismatch"},
})), failingCallName);

// One problem of n rows and K columns: x holds K columns of n values one after another, d the n
// design weights, t the K totals.
struct Generated {
    std::size_t n, K;
    std::vector<double> x, d, t;
};

// Levels of factors (each a full set), an empty column, and a column of
// values among zeros; totals met by g in [0.8, 1.25].
Generated generated(std::mt19937_64& random, std::size_t n, std::vector<std::size_t> const& levels)
{
    Generated p{n, 0, {}, {}, {}};
    for (std::size_t L : levels)
        factor_levels::appendIndicators(random, n, L, L, p.x);
    // The empty column gets a total of exactly 0, so it constrains no weight.
    p.x.insert(p.x.end(), n, 0.0);
    // This column must stay last: the test finds it at K - 1 to rewrite it for a logical X.
    for (std::size_t i = 0; i < n; ++i)
        p.x.push_back(random() % 4 == 0 ? 0.0 : 1.0 + static_cast<double>(random() % 5));
    p.K = p.x.size() / n;
    std::uniform_real_distribution<double> uniform;
    p.t.assign(p.K, 0.0);
    // Totals are summed from the weights d * g, so weights that meet them all are known to exist,
    // with ratios to the design inside the range of g.
    for (std::size_t i = 0; i < n; ++i) {
        p.d.push_back(1.0 + 9.0 * uniform(random));
        double const g = 0.8 + 0.45 * uniform(random);
        for (std::size_t k = 0; k < p.K; ++k)
            p.t[k] += p.d[i] * g * p.x[k * n + i];
    }
    return p;
}

} // namespace

TEST(GatewayCalibrateSparse, SparseXHasTheAnswersOfTheFullX)
{
    // One generator serves all the cases in turn, so adding or reordering cases changes the data
    // of those after them.
    std::mt19937_64 random(61);
    struct Case {
        std::size_t n;
        std::vector<std::size_t> levels;
        ClassId id;
    };
    std::vector<Case> const cases = {
        {200, {3, 5}, ClassId::Double},
        {300, {4, 6, 7}, ClassId::Logical},
        {2000, {30, 40}, ClassId::Double},   // beyond sparseDenseColumns: conjugate gradients
    };
    for (Case const& c : cases) {
        Generated const p = generated(random, c.n, c.levels);
        SCOPED_TRACE("K " + std::to_string(p.K));
        std::vector<double> x = p.x;
        // The last column's values of 1 to 5 become 1 in the full X too, so that both calls still
        // see the same matrix.
        if (c.id == ClassId::Logical) // a logical X holds 0 and 1 alone
            for (std::size_t i = 0; i < p.n; ++i)
                x[(p.K - 1) * p.n + i] = x[(p.K - 1) * p.n + i] != 0.0 ? 1.0 : 0.0;
        std::vector<double> t = p.t;
        // The old last total was summed from values up to 5 and no longer fits the column of ones,
        // so it is summed again, here from the design weights without g.
        if (c.id == ClassId::Logical) {
            t.back() = 0.0;
            for (std::size_t i = 0; i < p.n; ++i)
                t.back() += p.d[i] * x[(p.K - 1) * p.n + i];
        }
        Inputs const full = inputsOf({doubles({p.n, p.K}, x), row(t), doubles({p.n, 1}, p.d)});
        Inputs const sparse = inputsOf({sparseOf(c.id, p.n, p.K, x), row(t), doubles({p.n, 1}, p.d)});
        mexhost::CallResult const a = calibrate().call(3, full.handles());
        mexhost::CallResult const b = calibrate().call(3, sparse.handles());
        ASSERT_FALSE(a.failed) << a.message;
        ASSERT_FALSE(b.failed) << b.message;
        EXPECT_EQ(1.0, mxGetPr(b.slots[1].get())[0]) << mexhost::textOf(mexhost::fieldOf(b.slots[2].get(), 0, "message"));
        // Which columns are dropped must agree exactly at any size, even where the weights may
        // differ slightly.
        EXPECT_TRUE(sameBits(mexhost::fieldOf(a.slots[2].get(), 0, "dropped"), mexhost::fieldOf(b.slots[2].get(), 0, "dropped")));
        // Up to this many columns both forms must agree to the bit, lambda included; past it only
        // the weights are compared, within a tolerance.
        if (p.K <= qel::sparseDenseColumns) {
            EXPECT_TRUE(sameBits(a.slots[0].get(), b.slots[0].get()));
            EXPECT_TRUE(sameBits(mexhost::fieldOf(a.slots[2].get(), 0, "lambda"), mexhost::fieldOf(b.slots[2].get(), 0, "lambda")));
            continue;
        }
        double const* const wa = mxGetPr(a.slots[0].get());
        double const* const wb = mxGetPr(b.slots[0].get());
        // The tolerance is relative to each weight: a weight of 5 may differ by 5e-12.
        for (std::size_t i = 0; i < p.n; ++i)
            ASSERT_NEAR(wa[i], wb[i], 1e-12 * std::fabs(wa[i])) << "row " << i;
    }
}
