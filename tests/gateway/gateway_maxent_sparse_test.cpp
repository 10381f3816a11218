// maxentWeights as MATLAB calls it with a sparse F: the built MEX file
// loaded into the test host, what a sparse F refuses, and its outputs
// against those of the same F in full: every one with the same bits up to
// the dense limit, the same weights to 1e-9 beyond.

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

// The file object is made on the first call and shared by the tests after it. The suite below is
// handed this function, not the object.
MexFile const& maxent()
{
    static MexFile const file(QEL_MEX_FILE_maxentWeights);
    return file;
}

// 2 x 65: beyond the dense limit, one entry a column.
std::vector<double> wide()
{
    // Column-major, so column k holds entries 2k and 2k + 1.
    std::vector<double> f(2 * 65, 0.0);
    // The 1 alternates between the rows: column 0 has it in row 0, column 1 in row 1, column 64 in
    // row 0 again.
    for (std::size_t k = 0; k < 65; ++k)
        f[2 * k + k % 2] = 1.0;
    return f;
}

// Two refusals come from the form or values of F: in the 3 x 2 F the NaN is value 5 of the
// column-major list, so row 3, column 2. The other two need the width of F: 65 columns is one past
// the limit of 64, and the interval and penalty options are otherwise well formed, so nothing else
// can be refused first.
INSTANTIATE_TEST_SUITE_P(GatewayMaxentSparse, FailingCalls, ::testing::ValuesIn(failingCallsOf("maxentWeights", maxent, {
    FailingCall{"ComplexSparseF", 1,
                {[] { return mexhost::makeSparse(ClassId::Double, 2, 1, {0, 2}, {0, 1}, {1, 2}, {0, 1}); }, scalar(1.5)},
                "First arg must not be complex where it is sparse", "sparse"},
    FailingCall{"NanInSparseF", 1,
                {sparseOf(ClassId::Double, 3, 2, {1, 0, 1, 0, 1, std::numeric_limits<double>::quiet_NaN()}),
                 row({0.5, 0.5})},
                "F must be finite: row 3, column 2", "nonFinite"},
    FailingCall{"IntervalsBeyondTheDenseLimit", 1,
                {sparseOf(ClassId::Double, 2, 65, wide()), emptyDouble(0, 0), text("Lower"),
                 row(std::vector<double>(65, 0.0))},
                "Options 'Lower', 'Upper', 'TargetTolerance', 'Sigma' and 'Theta' take a full F, or a sparse F of at "
                "most 64 columns and 2^27 values",
                "sparse"},
    FailingCall{"PenaltyBeyondTheDenseLimit", 1,
                {sparseOf(ClassId::Double, 2, 65, wide()), row(std::vector<double>(65, 0.5)), text("Sigma"),
                 row(std::vector<double>(65, 1.0)), text("Theta"), scalar(1.0)},
                "Options 'Lower', 'Upper', 'TargetTolerance', 'Sigma' and 'Theta' take a full F, or a sparse F of at "
                "most 64 columns and 2^27 values",
                "sparse"},
})), failingCallName);

// Levels of factors (each a full set), a column of zeros, a constant one
// and values among zeros (0 and 1 alone where logical); a prior with
// zeros; sets target sets, the means of perturbed weightings.
struct Generated {
    // Rows and columns of f, which is column-major; q has n weights, and t is sets x K, also
    // column-major.
    std::size_t n, K;
    std::vector<double> f, q, t;
};

// The columns come in a fixed order: the indicators, then zeros, ones and mixed values. The
// constant column is therefore K - 2, on which the last step relies.
Generated generated(std::mt19937_64& random, std::size_t n, std::vector<std::size_t> const& levels, std::size_t sets,
                    bool logical)
{
    Generated p{n, 0, {}, {}, {}};
    for (std::size_t L : levels)
        factor_levels::appendIndicators(random, n, L, L, p.f);
    p.f.insert(p.f.end(), n, 0.0);
    p.f.insert(p.f.end(), n, 1.0);
    // About a quarter are zeros. The full F is passed as doubles even when the sparse one is
    // logical, so the logical case must hold only 0 and 1 for the two to be equal.
    for (std::size_t i = 0; i < n; ++i)
        p.f.push_back(random() % 4 == 0 ? 0.0 : logical ? 1.0 : 1.0 + static_cast<double>(random() % 5));
    // Levels 3 and 5 give 8 indicator columns and 3 more, so K is 11.
    p.K = p.f.size() / n;
    std::uniform_real_distribution<double> uniform;
    // The first 100 rows keep a positive weight; after them about one in 13 is zero.
    for (std::size_t i = 0; i < n; ++i)
        p.q.push_back(i >= 100 && random() % 13 == 0 ? 0.0 : 1.0 + 9.0 * uniform(random));
    p.t.assign(sets * p.K, 0.0);
    // Each weight is the prior times a factor from 0.8 to 1.25, so rows of zero prior stay at zero
    // and a weighting that meets the targets exists.
    for (std::size_t s = 0; s < sets; ++s) {
        std::vector<double> w(n);
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            sum += w[i] = p.q[i] * (0.8 + 0.45 * uniform(random));
        for (std::size_t k = 0; k < p.K; ++k)
            for (std::size_t i = 0; i < n; ++i)
                p.t[k * sets + s] += w[i] / sum * p.f[k * n + i];
        // The summed quotients may miss 1 by rounding, and a constant column can meet no other
        // target.
        p.t[(p.K - 2) * sets + s] = 1.0; // the constant column's own value
    }
    return p;
}

} // namespace

TEST(GatewayMaxentSparse, SparseFHasTheAnswersOfTheFullF)
{
    // A fixed seed repeats the same problems on each run.
    std::mt19937_64 random(67);
    struct Case {
        std::size_t n;
        std::vector<std::size_t> levels;
        ClassId id;
        std::size_t sets;
    };
    std::vector<Case> const cases = {
        {200, {3, 5}, ClassId::Double, 1},
        {300, {4, 6, 7}, ClassId::Logical, 2},
        {2000, {30, 40}, ClassId::Double, 1}, // beyond the dense limit: the sparse engine
    };
    for (Case const& c : cases) {
        Generated const p = generated(random, c.n, c.levels, c.sets, c.id == ClassId::Logical);
        SCOPED_TRACE("K " + std::to_string(p.K));
        std::vector<double> const& f = p.f;
        Inputs const full = inputsOf({doubles({p.n, p.K}, f), doubles({c.sets, p.K}, p.t), doubles({p.n, 1}, p.q)});
        Inputs const sparse =
            inputsOf({sparseOf(c.id, p.n, p.K, f), doubles({c.sets, p.K}, p.t), doubles({p.n, 1}, p.q)});
        // All four outputs are asked for: weights, multipliers, exit flags and the output struct.
        mexhost::CallResult const a = maxent().call(4, full.handles());
        mexhost::CallResult const b = maxent().call(4, sparse.handles());
        ASSERT_FALSE(a.failed) << a.message;
        ASSERT_FALSE(b.failed) << b.message;
        std::string const message = mexhost::textOf(mexhost::fieldOf(b.slots[3].get(), 0, "message"));
        // Differing flags end the test here, with the sparse call's message, before the numbers
        // are compared.
        for (std::size_t s = 0; s < c.sets; ++s)
            ASSERT_EQ(mxGetPr(a.slots[2].get())[s], mxGetPr(b.slots[2].get())[s]) << message;
        EXPECT_TRUE(sameBits(mexhost::fieldOf(a.slots[3].get(), 0, "dropped"), mexhost::fieldOf(b.slots[3].get(), 0, "dropped")));
        // The library's own rule picks the comparison, so the test follows the limit if it moves.
        if (qel::sparseSolvedInFull(p.n, p.K)) {
            for (int slot = 0; slot < 3; ++slot)
                EXPECT_TRUE(sameBits(a.slots[slot].get(), b.slots[slot].get())) << "output " << slot + 1;
            for (std::size_t s = 0; s < c.sets; ++s)
                for (char const* field : {"iterations", "residual", "logNormaliser", "effectiveSampleSize",
                                          "relativeEntropy", "covariance"})
                    EXPECT_TRUE(sameBits(mexhost::fieldOf(a.slots[3].get(), s, field),
                                         mexhost::fieldOf(b.slots[3].get(), s, field)))
                        << field;
            EXPECT_EQ(mexhost::textOf(mexhost::fieldOf(a.slots[3].get(), 0, "message")), message);
            continue;
        }
        // This case has one target set, so index 0 covers it.
        EXPECT_EQ(1.0, mxGetPr(b.slots[2].get())[0]) << message;
        double const* const pa = mxGetPr(a.slots[0].get());
        double const* const pb = mxGetPr(b.slots[0].get());
        // The tolerance is relative: where the full F gives a weight of 0 it is 0 too, and the
        // sparse weight must then be exactly 0.
        for (std::size_t i = 0; i < p.n; ++i)
            ASSERT_NEAR(pa[i], pb[i], 1e-9 * pa[i]) << "row " << i;
        // The sparse engine leaves the covariance empty.
        EXPECT_EQ(0u, mxGetNumberOfElements(mexhost::fieldOf(b.slots[3].get(), 0, "covariance")));
    }
}
