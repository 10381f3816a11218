// maxentWeights as MATLAB calls it, through the in-process MEX host, on
// problems built from the input so that their answer is known here: rows on
// a small integer grid (ties, faces and dependent columns are common), each
// feature in its own units and offset (powers of two, so the grid stays
// exact), a prior with zeros now and then, and target sets of three kinds:
//   inside   a mean under positive weights of every row with prior weight:
//            exit flag 1, the targets met to 1e-12 of each range, sum 1
//            within 1e-13, at most 20 iterations, every such row weighted;
//   on face  a mean under positive weights of the rows that maximise u . g
//            for an integer direction u: exit flag 2, the targets met to
//            1e-9, weight on exactly those rows;
//   beyond   that face's point moved 1e-6 of each range outward: exit flag
//            -1 and every weight NaN.
// Every verdict is held to its claim whatever the kind: no undecided
// answer and no weight off a face, however the faces nest. A dropped
// constraint's target is held to 1e-10 rather than 1e-12: rounded to
// double, it is off the combination of the others' targets by their
// rounding times the combination's coefficients (1e-12 of its range with
// coefficients of a few hundred, over fewer rows than features).
// Every set of a call has the bits of its own call, and so has every column
// of replicate priors (the prior with rows reweighted or zeroed), against one
// target set or paired with the sets, the replicates on a number of threads
// that the option Threads chooses now and then; and so has the first set
// under the prior times any power of two. A target a hair inside an end of
// one feature converges, met. Beyond a face, the conflict named is one by
// the verdicts of the calls on its subsets, and so are the single fixes;
// inside, with no column dependent on others, intervals about the first
// set's targets are met with binding ends
// true of the means and of lambda's signs, point intervals are the targets
// to the bit, and a tolerance the intervals it stands for; a penalised fit
// meets its optimum's condition and reports the chi2 of its weights. Now and then one
// entry is made NaN or infinite instead, and the call must fail naming it.
// The same F sparse (logical where it holds 0 and 1 alone) gives every
// output of the full F to the bit, and its failure; F beside 64 columns of
// zeros, sparse, is solved beyond the dense limit by the sparse engine and
// held to the full F's claims: its exit flag, the targets met to 1e-10 of
// each range, the full F's weights to 1e-9 of the largest, no weighting
// where there is none, and weight on exactly the face's rows where the face
// is one column's end (a face of several columns is approached in the
// limit: flag 1 or 2, met to 1e-9, each weight off it below 1e-6). Where
// the columns that vary over the rows the answer weights (the face's, or
// all with prior weight) depend on one another there (a dependence other
// than of indicator levels, which conjugate gradients solve only in its
// range),
// or its verdict rests on a direction of several columns (a face of them,
// or targets 1e-6 beyond one), it may also end undecided, never with
// another verdict.

#include "GatewayFuzzInputs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace gateway_fuzz_inputs;

enum class Kind { inside, onFace, beyond };

struct TargetSet {
    Kind kind = Kind::inside;
    std::vector<double> t;
    std::vector<bool> weighted; // the rows that must carry weight
    std::vector<int> u;         // beyond: the direction its targets were moved along
};

struct Built {
    std::size_t n = 0, K = 0;
    std::vector<int> grid;     // n x K, column-major
    std::vector<double> f;     // offset_k + scale_k * grid
    std::vector<double> prior; // empty: none passed
    std::vector<TargetSet> sets;
    bool carries(std::size_t i) const { return prior.empty() || prior[i] > 0.0; }
    double lo(std::size_t k) const { return extreme(k, -1.0); }
    double hi(std::size_t k) const { return extreme(k, 1.0); }
    double extreme(std::size_t k, double sign) const
    {
        double e = -INFINITY;
        for (std::size_t i = 0; i < n; ++i)
            if (carries(i))
                e = std::fmax(e, sign * f[k * n + i]);
        return sign * e;
    }
};

TargetSet targetSet(FuzzedDataProvider& in, Built const& b)
{
    TargetSet set;
    set.kind = static_cast<Kind>(in.ConsumeIntegralInRange<int>(0, 2));
    std::vector<int> u(b.K, 0);
    if (set.kind != Kind::inside)
        for (int& v : u)
            v = in.ConsumeIntegralInRange<int>(-2, 2);
    auto const along = [&](std::size_t i) {
        long s = 0;
        for (std::size_t k = 0; k < b.K; ++k)
            s += u[k] * b.grid[k * b.n + i];
        return s;
    };
    long best = -1000000;
    for (std::size_t i = 0; i < b.n; ++i)
        if (b.carries(i))
            best = std::max(best, along(i));
    set.weighted.assign(b.n, false);
    std::size_t onFace = 0, rows = 0;
    for (std::size_t i = 0; i < b.n; ++i) {
        if (!b.carries(i))
            continue;
        set.weighted[i] = along(i) == best;
        onFace += set.weighted[i] ? 1 : 0;
        ++rows;
    }
    // u constant over the rows (u = 0 among them): a dependent constraint,
    // met inside when it is not moved off.
    if (onFace == rows && set.kind == Kind::onFace)
        set.kind = Kind::inside;
    if (onFace == rows && set.kind == Kind::beyond && std::all_of(u.begin(), u.end(), [](int v) { return v == 0; }))
        set.kind = Kind::inside;

    std::vector<long double> mean(b.K, 0.0L);
    long double total = 0.0L;
    for (std::size_t i = 0; i < b.n; ++i) {
        if (!set.weighted[i])
            continue;
        double const w = (1 + in.ConsumeIntegralInRange<int>(0, 15)) / 16.0 * (b.prior.empty() ? 1.0 : b.prior[i]);
        total += w;
        for (std::size_t k = 0; k < b.K; ++k)
            mean[k] += w * static_cast<long double>(b.f[k * b.n + i]);
    }
    set.t.resize(b.K);
    for (std::size_t k = 0; k < b.K; ++k)
        set.t[k] = static_cast<double>(mean[k] / total);
    set.u = u;
    if (set.kind == Kind::beyond)
        for (std::size_t k = 0; k < b.K; ++k) {
            double const range = b.hi(k) > b.lo(k) ? b.hi(k) - b.lo(k) : std::fabs(b.hi(k)) + 1.0;
            if (u[k] != 0)
                set.t[k] += (u[k] > 0 ? 1e-6 : -1e-6) * range;
        }
    return set;
}

Built built(FuzzedDataProvider& in)
{
    Built b;
    b.K = in.ConsumeIntegralInRange<std::size_t>(1, 5);
    b.n = in.ConsumeIntegralInRange<std::size_t>(1, 40);
    int const spread = in.ConsumeIntegralInRange<int>(1, 4);
    b.grid.resize(b.n * b.K);
    b.f.resize(b.n * b.K);
    for (std::size_t k = 0; k < b.K; ++k) {
        double const scale = std::ldexp(1.0, in.ConsumeIntegralInRange<int>(-30, 30));
        double const offset = scale * in.ConsumeIntegralInRange<int>(-1000, 1000);
        for (std::size_t i = 0; i < b.n; ++i) {
            int const g = in.ConsumeIntegralInRange<int>(-spread, spread);
            b.grid[k * b.n + i] = g;
            b.f[k * b.n + i] = offset + scale * g;
        }
    }
    if (in.ConsumeBool()) {
        b.prior.resize(b.n);
        for (double& q : b.prior)
            q = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? 0.0 : std::ldexp(1.0, in.ConsumeIntegralInRange<int>(-3, 3));
        if (std::none_of(b.prior.begin(), b.prior.end(), [](double q) { return q > 0.0; }))
            b.prior[0] = 1.0;
    }
    std::size_t const sets = in.ConsumeIntegralInRange<std::size_t>(1, 4);
    for (std::size_t s = 0; s < sets; ++s)
        b.sets.push_back(targetSet(in, b));
    return b;
}

struct Call {
    mexhost::CallResult result;
    std::vector<ArrayPtr> inputs;
};

// The call with those target sets, and priors of priorColumns columns (the
// problem's own by default), and the option Threads unless threads is 0.
Call callWith(Built const& b, std::vector<TargetSet const*> const& sets, std::vector<double> const* priors = nullptr,
              std::size_t threads = 0, bool sparse = false)
{
    std::vector<double> const& prior = priors != nullptr ? *priors : b.prior;
    Call c;
    std::vector<double> t(sets.size() * b.K);
    for (std::size_t s = 0; s < sets.size(); ++s)
        for (std::size_t k = 0; k < b.K; ++k)
            t[k * sets.size() + s] = sets[s]->t[k];
    bool const indicators = std::all_of(b.f.begin(), b.f.end(), [](double v) { return v == 0.0 || v == 1.0; });
    c.inputs.push_back(sparse ? mexhost::makeSparseOf(indicators ? mexhost::ClassId::Logical : mexhost::ClassId::Double,
                                                      b.n, b.K, b.f)
                              : mexhost::makeDouble(b.n, b.K, b.f));
    c.inputs.push_back(mexhost::makeDouble(sets.size(), b.K, t));
    if (!prior.empty())
        c.inputs.push_back(mexhost::makeDouble(b.n, prior.size() / b.n, prior));
    if (threads != 0) {
        c.inputs.push_back(mexhost::makeChar("threads"));
        c.inputs.push_back(mexhost::makeScalar(static_cast<double>(threads)));
    }
    std::vector<mxArray const*> handles;
    for (ArrayPtr const& a : c.inputs)
        handles.push_back(a.get());
    c.result = mexhost::call(mexFunction, 4, handles);
    return c;
}

double field(mxArray const* output, std::size_t s, char const* name)
{
    mxArray const* const value = mexhost::fieldOf(output, s, name);
    require(value != nullptr && mxGetNumberOfElements(value) == 1, "an output field is missing");
    return mxGetPr(value)[0];
}

// QEL_FUZZ_TRACE=1 prints each problem, its targets and the answer.
void trace(Built const& b, TargetSet const& set, double const* p, double flag)
{
    static bool const tracing = std::getenv("QEL_FUZZ_TRACE") != nullptr;
    if (!tracing)
        return;
    std::fprintf(stderr, "n %zu, K %zu, kind %d, exit flag %g\n", b.n, b.K, static_cast<int>(set.kind), flag);
    for (std::size_t i = 0; i < b.n; ++i) {
        for (std::size_t k = 0; k < b.K; ++k)
            std::fprintf(stderr, " %.17g", b.f[k * b.n + i]);
        std::fprintf(stderr, " | prior %g | must weigh %d | p %.17g\n", b.prior.empty() ? 1.0 : b.prior[i],
                     static_cast<int>(set.weighted[i]), p[i]);
    }
    std::fprintf(stderr, "targets");
    for (double t : set.t)
        std::fprintf(stderr, " %.17g", t);
    std::fprintf(stderr, "\n");
}

// The claims of one set's answer, from its weights alone.
void requireClaims(Built const& b, TargetSet const& set, double const* p, double flag, double iterations,
                   mxArray const* dropped)
{
    trace(b, set, p, flag);
    if (set.kind == Kind::beyond) {
        if (flag != -1.0)
            fail("a target 1e-6 beyond a face got exit flag " + std::to_string(flag));
        for (std::size_t i = 0; i < b.n; ++i)
            require(std::isnan(p[i]), "a weight of no weighting is not NaN");
        return;
    }
    double const expected = set.kind == Kind::inside ? 1.0 : 2.0;
    if (flag != expected)
        fail("exit flag " + std::to_string(flag) + ", expected " + std::to_string(expected));
    long double total = 0.0L;
    for (std::size_t i = 0; i < b.n; ++i) {
        total += p[i];
        if (set.weighted[i])
            require(p[i] > 0.0, "a row that can carry weight has none");
        else
            require(p[i] == 0.0, "a row off the face or without prior weight has weight");
    }
    require(std::fabs(static_cast<double>(total) - 1.0) <= 1e-13, "the weights do not sum to 1");
    for (std::size_t k = 0; k < b.K; ++k) {
        bool wasDropped = false;
        for (std::size_t j = 0; dropped != nullptr && j < mxGetNumberOfElements(dropped); ++j)
            wasDropped = wasDropped || mxGetPr(dropped)[j] == static_cast<double>(k + 1);
        double const tolerance = set.kind == Kind::inside ? (wasDropped ? 1e-10 : 1e-12) : 1e-9;
        long double moment = 0.0L;
        for (std::size_t i = 0; i < b.n; ++i)
            moment += static_cast<long double>(p[i]) * (static_cast<long double>(b.f[k * b.n + i]) - set.t[k]);
        double const range = b.hi(k) - b.lo(k);
        double const residual = static_cast<double>(std::fabs(moment)) / (range > 0.0 ? range : 1.0);
        if (residual > tolerance)
            fail("residual " + std::to_string(residual / tolerance) + " times its tolerance, of feature " + std::to_string(k));
    }
    if (set.kind == Kind::inside)
        require(iterations <= 20, "more than 20 iterations inside");
}

void requireRescaledPriorBits(Built const& b, FuzzedDataProvider& in, TargetSet const* first, double const* p,
                              double const* lambda)
{
    std::vector<double> scaled = b.prior;
    int least = 1023, most = -1022; // the exponents of the positive weights
    for (double q : scaled)
        if (q > 0.0) {
            least = std::min(least, std::ilogb(q));
            most = std::max(most, std::ilogb(q));
        }
    int const e = in.ConsumeIntegralInRange<int>(-1022 - least, 1023 - most);
    for (double& q : scaled)
        q = std::ldexp(q, e);
    Call const rescaled = callWith(b, {first}, &scaled);
    require(!rescaled.result.failed, "a rescaled prior failed");
    for (std::size_t i = 0; i < b.n; ++i)
        requireSameBits(p[i], mxGetPr(rescaled.result.slots[0].get())[i], "p under a rescaled prior");
    for (std::size_t k = 0; k < b.K; ++k)
        requireSameBits(lambda[k], mxGetPr(rescaled.result.slots[1].get())[k], "lambda under a rescaled prior");
}

// The problem on the columns listed only, with their targets.
std::pair<Built, TargetSet> restricted(Built const& b, TargetSet const& set, std::vector<std::size_t> const& columns)
{
    Built r = b;
    r.K = columns.size();
    r.grid.clear();
    r.f.clear();
    TargetSet t;
    for (std::size_t k : columns) {
        r.grid.insert(r.grid.end(), b.grid.begin() + k * b.n, b.grid.begin() + (k + 1) * b.n);
        r.f.insert(r.f.end(), b.f.begin() + k * b.n, b.f.begin() + (k + 1) * b.n);
        t.t.push_back(set.t[k]);
    }
    return {r, t};
}

// Whether maxentWeights finds a weighting (exit flag 1 or 2) for the
// columns listed: a verdict reached by Newton and faces, apart from the
// programme behind the conflict.
bool attainableBySolve(Built const& b, TargetSet const& set, std::vector<std::size_t> const& columns)
{
    if (columns.empty())
        return true;
    auto const [r, t] = restricted(b, set, columns);
    Call const c = callWith(r, {&t});
    require(!c.result.failed, "a subset's call failed");
    double const flag = mxGetPr(c.result.slots[2].get())[0];
    require(flag != 0.0, "a subset's call is undecided");
    return flag > 0.0;
}

std::vector<std::size_t> columnsField(mxArray const* output, char const* name)
{
    mxArray const* const value = mexhost::fieldOf(output, 0, name);
    require(value != nullptr, "an output field is missing");
    std::vector<std::size_t> columns;
    for (std::size_t j = 0; j < mxGetNumberOfElements(value); ++j)
        columns.push_back(static_cast<std::size_t>(mxGetPr(value)[j]) - 1);
    return columns;
}

ArrayPtr row(std::vector<double> const& values) { return mexhost::makeDouble(1, values.size(), values); }

// A call with targets [] and the option pairs given.
Call callWithin(Built const& b, std::vector<std::pair<char const*, std::vector<double>>> const& options,
                std::vector<double> const* targets = nullptr)
{
    Call c;
    c.inputs.push_back(mexhost::makeDouble(b.n, b.K, b.f));
    c.inputs.push_back(targets != nullptr ? row(*targets) : mexhost::makeDouble(0, 0, {}));
    c.inputs.push_back(b.prior.empty() ? mexhost::makeDouble(0, 0, {}) : mexhost::makeDouble(b.n, 1, b.prior));
    for (auto const& [name, values] : options) {
        c.inputs.push_back(mexhost::makeChar(name));
        c.inputs.push_back(row(values));
    }
    std::vector<mxArray const*> handles;
    for (ArrayPtr const& a : c.inputs)
        handles.push_back(a.get());
    c.result = mexhost::call(mexFunction, 4, handles);
    return c;
}

void requireSameAnswer(Call const& a, Call const& b, std::size_t n, std::size_t K, char const* what)
{
    require(!a.result.failed && !b.result.failed, what);
    for (std::size_t i = 0; i < n; ++i)
        requireSameBits(mxGetPr(a.result.slots[0].get())[i], mxGetPr(b.result.slots[0].get())[i], what);
    for (std::size_t k = 0; k < K; ++k)
        requireSameBits(mxGetPr(a.result.slots[1].get())[k], mxGetPr(b.result.slots[1].get())[k], what);
}

// Beyond a face, the conflict named is one by maxentWeights' own verdicts
// on its subsets: its columns no weighting meets, each proper subset by one
// some weighting meets, and it holds a column the face's direction moved
// (the others' targets are the face's point). The single fixes are the
// conflict's columns whose removal leaves targets met.
// Inside, intervals about the targets (each end at the target, a share of
// the range away, or open) hold means met within them: exit flag 1, every
// row with prior weight weighted, every mean inside its interval to 1e-12 of
// the range, and each column's binding true of its mean and lambda's sign.
// Point intervals give the bits of the targets, and a TargetTolerance the
// bits of the Lower and Upper it stands for.
void requireIntervalClaims(Built const& b, FuzzedDataProvider& in, TargetSet const& set)
{
    if (set.kind == Kind::beyond) {
        Call const one = callWith(b, {&set});
        mxArray const* const output = one.result.slots[3].get();
        std::vector<std::size_t> const conflict = columnsField(output, "conflict");
        std::vector<std::size_t> const fixes = columnsField(output, "singleFixes");
        require(!conflict.empty(), "no conflict named beyond a face");
        require(std::is_sorted(conflict.begin(), conflict.end()) && conflict.back() < b.K, "the conflict is not columns in order");
        require(std::any_of(conflict.begin(), conflict.end(), [&](std::size_t k) { return set.u[k] != 0; }),
                "the conflict holds no column the face's direction moved");
        require(!attainableBySolve(b, set, conflict), "the conflict's targets are met");
        std::vector<std::size_t> all(b.K);
        for (std::size_t k = 0; k < b.K; ++k)
            all[k] = k;
        for (std::size_t j : conflict) {
            std::vector<std::size_t> less;
            std::copy_if(conflict.begin(), conflict.end(), std::back_inserter(less), [j](std::size_t k) { return k != j; });
            require(attainableBySolve(b, set, less), "a proper subset of the conflict is not met");
            std::vector<std::size_t> others;
            std::copy_if(all.begin(), all.end(), std::back_inserter(others), [j](std::size_t k) { return k != j; });
            bool const fixed = std::binary_search(fixes.begin(), fixes.end(), j);
            require(attainableBySolve(b, set, others) == fixed, "the single fixes miss a column or name a wrong one");
        }
        for (std::size_t j : fixes)
            require(std::binary_search(conflict.begin(), conflict.end(), j), "a single fix outside the conflict");
        return;
    }
    if (set.kind != Kind::inside)
        return;
    // Columns that depend on each other over the rows can leave the active
    // set unsettled (exit flag 0, undecided, which claims nothing): held to
    // the claims where none depends on the others.
    Call const exact = callWith(b, {&set});
    mxArray const* const dropped = mexhost::fieldOf(exact.result.slots[3].get(), 0, "dropped");
    if (dropped == nullptr || mxGetNumberOfElements(dropped) != 0)
        return;
    std::vector<double> lower(b.K), upper(b.K), widths(b.K);
    bool point = true;
    for (std::size_t k = 0; k < b.K; ++k) {
        double const range = b.hi(k) - b.lo(k) > 0.0 ? b.hi(k) - b.lo(k) : 1.0;
        auto const width = [&] {
            int const kind = in.ConsumeIntegralInRange<int>(0, 3);
            return kind == 0 ? 0.0 : kind == 3 ? INFINITY : range * std::ldexp(1.0, -in.ConsumeIntegralInRange<int>(1, 40));
        };
        double const below = width(), above = width();
        lower[k] = set.t[k] - below;
        upper[k] = set.t[k] + above;
        widths[k] = below;
        point = point && below == 0.0 && above == 0.0;
    }
    Call const within = callWithin(b, {{"Lower", lower}, {"Upper", upper}});
    if (within.result.failed)
        fail("intervals failed: " + within.result.message);
    double const* const w = mxGetPr(within.result.slots[0].get());
    double const* const mu = mxGetPr(within.result.slots[1].get());
    if (std::getenv("QEL_FUZZ_TRACE") != nullptr) {
        for (std::size_t k = 0; k < b.K; ++k)
            std::fprintf(stderr, "interval %zu [%.17g, %.17g], lambda %.17g\n", k, lower[k], upper[k], mu[k]);
        mxArray const* const message = mexhost::fieldOf(within.result.slots[3].get(), 0, "message");
        std::fprintf(stderr, "within: exit flag %g, %s\n", mxGetPr(within.result.slots[2].get())[0],
                     message != nullptr ? mexhost::textOf(message).c_str() : "");
    }
    require(mxGetPr(within.result.slots[2].get())[0] == 1.0, "intervals about attainable targets are not met");
    mxArray const* const binding = mexhost::fieldOf(within.result.slots[3].get(), 0, "binding");
    require(binding != nullptr && mxGetNumberOfElements(binding) == b.K, "binding is not one a column");
    for (std::size_t i = 0; i < b.n; ++i)
        if (b.carries(i))
            require(w[i] > 0.0, "a row with prior weight has none within intervals");
    for (std::size_t k = 0; k < b.K; ++k) {
        long double mean = 0.0L;
        for (std::size_t i = 0; i < b.n; ++i)
            mean += static_cast<long double>(w[i]) * b.f[k * b.n + i];
        double const m = static_cast<double>(mean);
        double const range = b.hi(k) - b.lo(k) > 0.0 ? b.hi(k) - b.lo(k) : std::fabs(b.hi(k)) + 1.0;
        double const slack = 1e-12 * range;
        require(m >= lower[k] - slack && m <= upper[k] + slack, "a mean lies outside its interval");
        double const end = mxGetPr(binding)[k];
        if (end == -1.0)
            require(std::fabs(m - lower[k]) <= slack && mu[k] >= 0.0, "a lower end binds falsely");
        else if (end == 1.0)
            require(std::fabs(m - upper[k]) <= slack && mu[k] <= 0.0, "an upper end binds falsely");
        else
            require(end == 0.0 && mu[k] == 0.0, "a free column has lambda other than 0");
    }
    if (point)
        requireSameAnswer(within, exact, b.n, b.K, "point intervals are not the targets to the bit");
    // Symmetric widths as a tolerance: the bits of Lower and Upper at t -/+ it.
    std::vector<double> symmetricLower(b.K), symmetricUpper(b.K);
    for (std::size_t k = 0; k < b.K; ++k) {
        symmetricLower[k] = set.t[k] - widths[k];
        symmetricUpper[k] = set.t[k] + widths[k];
    }
    Call const tolerated = callWithin(b, {{"TargetTolerance", widths}}, &set.t);
    Call const ends = callWithin(b, {{"Lower", symmetricLower}, {"Upper", symmetricUpper}});
    requireSameAnswer(tolerated, ends, b.n, b.K, "a tolerance is not the intervals it stands for");
}
// The penalised fit of the first set's targets, whatever their kind (a
// penalised fit always has a weighting): one to three thetas from 2^-8 to
// 2^8, sigma each feature's range times 2^-3 to 2^3: exit flag 1 for each,
// the optimum's condition t_k - p'f_k = theta sigma_k^2 lambda_k met on the
// weights returned to 1e-12 of the range, the weights summing to 1, and
// chi2 that of the weights.
void requirePenalisedClaims(Built const& b, FuzzedDataProvider& in, TargetSet const& set)
{
    std::vector<double> sigma(b.K);
    for (std::size_t k = 0; k < b.K; ++k) {
        double const range = b.hi(k) - b.lo(k) > 0.0 ? b.hi(k) - b.lo(k) : 1.0;
        sigma[k] = range * std::ldexp(1.0, in.ConsumeIntegralInRange<int>(-3, 3));
    }
    std::vector<double> thetas(in.ConsumeIntegralInRange<std::size_t>(1, 3));
    for (double& theta : thetas)
        theta = std::ldexp(1.0, in.ConsumeIntegralInRange<int>(-8, 8));
    Call const c = callWithin(b, {{"Sigma", sigma}, {"Theta", thetas}}, &set.t);
    if (c.result.failed)
        fail("a penalised fit failed: " + c.result.message);
    double const* const w = mxGetPr(c.result.slots[0].get());
    double const* const lambda = mxGetPr(c.result.slots[1].get());
    double const* const flags = mxGetPr(c.result.slots[2].get());
    for (std::size_t s = 0; s < thetas.size(); ++s) {
        if (flags[s] != 1.0)
            fail("a penalised fit got exit flag " + std::to_string(flags[s]));
        double const* const p = w + s * b.n;
        long double total = 0.0L;
        for (std::size_t i = 0; i < b.n; ++i)
            total += p[i];
        require(std::fabs(static_cast<double>(total) - 1.0) <= 1e-13, "penalised weights do not sum to 1");
        long double chi2 = 0.0L, rounding = 0.0L;
        for (std::size_t k = 0; k < b.K; ++k) {
            long double miss = 0.0L; // t - p'f
            for (std::size_t i = 0; i < b.n; ++i)
                miss -= static_cast<long double>(p[i]) * (static_cast<long double>(b.f[k * b.n + i]) - set.t[k]);
            double const range = b.hi(k) - b.lo(k) > 0.0 ? b.hi(k) - b.lo(k) : std::fabs(b.hi(k)) + 1.0;
            long double const condition =
                miss - static_cast<long double>(thetas[s]) * sigma[k] * sigma[k] * lambda[s * b.K + k];
            if (static_cast<double>(std::fabs(condition)) > 1e-12 * range)
                fail("the penalised optimum's condition is missed by " +
                     std::to_string(static_cast<double>(std::fabs(condition)) / range) + " of the range");
            chi2 += (miss / sigma[k]) * (miss / sigma[k]);
            rounding += (1e-13 * range / sigma[k]) * (1e-13 * range / sigma[k]);
        }
        double const reported = field(c.result.slots[3].get(), s, "chi2");
        // Each miss is known to the rounding of its mean, 1e-13 of the range.
        double const root = std::sqrt(static_cast<double>(chi2));
        if (!(std::fabs(std::sqrt(reported) - root) <= 1e-9 * root + std::sqrt(static_cast<double>(rounding))))
            fail("chi2 is not that of the weights");
    }
}

// Whether the set's face is the rows at one column's end: u one column's
// unit vector, up to sign.
bool oneColumnFace(TargetSet const& set)
{
    return std::count_if(set.u.begin(), set.u.end(), [](int v) { return v != 0; }) == 1;
}

// Whether the columns that vary over the rows depend on one another
// there, with the constant: the rank of [1 F] over them, by elimination
// with partial pivoting, below 1 + their count.
bool dependentOver(Built const& b, std::vector<bool> const& rows)
{
    std::vector<std::vector<double>> a; // one a column that varies, about its first value, over its range
    for (std::size_t k = 0; k < b.K; ++k) {
        std::vector<double> c;
        for (std::size_t i = 0; i < b.n; ++i)
            if (rows[i])
                c.push_back(b.grid[k * b.n + i]);
        if (c.empty())
            return false;
        if (std::all_of(c.begin(), c.end(), [&](double v) { return v == c[0]; }))
            continue;
        a.push_back(c);
    }
    std::vector<double> ones(a.empty() ? 0 : a[0].size(), 1.0);
    a.insert(a.begin(), ones);
    std::size_t const m = a.empty() ? 0 : a[0].size();
    std::size_t rank = 0;
    for (std::size_t j = 0; j < a.size() && rank < m; ++j) {
        std::size_t best = rank;
        for (std::size_t r = rank; r < m; ++r)
            best = std::fabs(a[j][r]) > std::fabs(a[j][best]) ? r : best;
        if (std::fabs(a[j][best]) <= 1e-9)
            continue;
        for (std::vector<double>& c : a)
            std::swap(c[rank], c[best]);
        for (std::size_t r = rank + 1; r < m; ++r) {
            double const factor = a[j][r] / a[j][rank];
            for (std::size_t c = j; c < a.size(); ++c)
                a[c][r] -= factor * a[c][rank];
        }
        ++rank;
    }
    return rank < a.size();
}

void requireSparseClaims(Built const& b, Call const& many)
{
    std::vector<TargetSet const*> all;
    for (TargetSet const& s : b.sets)
        all.push_back(&s);
    std::size_t const m = b.sets.size();
    // Within the dense limit: every output of the full F, to the bit.
    Call const sparse = callWith(b, all, nullptr, 0, true);
    require(!sparse.result.failed, "the call with a sparse F failed");
    for (int slot = 0; slot < 3; ++slot) {
        mxArray const* const a = many.result.slots[slot].get();
        mxArray const* const z = sparse.result.slots[slot].get();
        for (std::size_t j = 0; j < mxGetNumberOfElements(a); ++j)
            requireSameBits(mxGetPr(a)[j], mxGetPr(z)[j], "an output differs with a sparse F");
    }
    for (std::size_t s = 0; s < m; ++s) {
        for (char const* name : {"iterations", "residual", "logNormaliser", "effectiveSampleSize", "relativeEntropy"})
            requireSameBits(field(many.result.slots[3].get(), s, name), field(sparse.result.slots[3].get(), s, name),
                            "an output field differs with a sparse F");
        require(mexhost::textOf(mexhost::fieldOf(many.result.slots[3].get(), s, "message")) ==
                    mexhost::textOf(mexhost::fieldOf(sparse.result.slots[3].get(), s, "message")),
                "the message differs with a sparse F");
    }

    // Beyond it: F beside 64 columns of zeros (their targets 0).
    Built wide = b;
    wide.K = b.K + 64;
    wide.f.resize(b.n * wide.K, 0.0);
    std::vector<TargetSet> sets = b.sets;
    std::vector<TargetSet const*> wideSets;
    for (TargetSet& set : sets) {
        set.t.resize(wide.K, 0.0);
        wideSets.push_back(&set);
    }
    Call const beyond = callWith(wide, wideSets, nullptr, 0, true);
    require(!beyond.result.failed, "the call with a sparse F beyond the dense limit failed");
    for (std::size_t s = 0; s < m; ++s) {
        TargetSet const& set = b.sets[s];
        double const flag = mxGetPr(many.result.slots[2].get())[s];
        double const got = mxGetPr(beyond.result.slots[2].get())[s];
        double const* const p = mxGetPr(many.result.slots[0].get()) + s * b.n;
        double const* const w = mxGetPr(beyond.result.slots[0].get()) + s * b.n;
        std::string const message = mexhost::textOf(mexhost::fieldOf(beyond.result.slots[3].get(), s, "message"));
        bool const limit = set.kind == Kind::onFace && !oneColumnFace(set);
        std::vector<bool> carrying(b.n);
        for (std::size_t i = 0; i < b.n; ++i)
            carrying[i] = b.carries(i);
        bool const dependent = dependentOver(b, set.weighted) || dependentOver(b, carrying);
        bool const severalColumns = set.kind != Kind::inside && !oneColumnFace(set);
        if ((dependent || severalColumns) && got == 0.0)
            continue;
        if (!(got == flag || (limit && got == 1.0)))
            fail("a sparse F beyond the dense limit got exit flag " + std::to_string(got) + " for " +
                 std::to_string(flag) + ": " + message);
        if (flag == -1.0) {
            for (std::size_t i = 0; i < b.n; ++i)
                require(std::isnan(w[i]), "a weight of no weighting is not NaN beyond the dense limit");
            continue;
        }
        long double total = 0.0L;
        double largest = 0.0;
        for (std::size_t i = 0; i < b.n; ++i) {
            total += w[i];
            largest = std::fmax(largest, p[i]);
        }
        require(std::fabs(static_cast<double>(total) - 1.0) <= 1e-12, "the weights beyond the dense limit do not sum to 1");
        for (std::size_t k = 0; k < b.K; ++k) {
            if (!(b.lo(k) < b.hi(k)))
                continue;
            long double mean = 0.0L;
            for (std::size_t i = 0; i < b.n; ++i)
                mean += static_cast<long double>(w[i]) * b.f[k * b.n + i];
            require(std::fabs(static_cast<double>(mean) - set.t[k]) <= (limit ? 1e-9 : 1e-10) * (b.hi(k) - b.lo(k)),
                    "a target is missed beyond the dense limit");
        }
        for (std::size_t i = 0; i < b.n; ++i) {
            if (limit && !set.weighted[i])
                require(w[i] <= 1e-6, "a weight off a face is not small beyond the dense limit");
            else if (!limit)
                require(std::fabs(w[i] - p[i]) <= 1e-9 * largest && (w[i] > 0.0) == (p[i] > 0.0),
                        "a weight beyond the dense limit is not the full F's");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    requireVersionOnce();
    FuzzedDataProvider in(data, size);
    Built b = built(in);

    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
        // One entry of F made NaN or infinite: refused, naming it.
        std::size_t const at = in.ConsumeIntegralInRange<std::size_t>(0, b.f.size() - 1);
        b.f[at] = in.ConsumeBool() ? NAN : -INFINITY;
        Call const c = callWith(b, {&b.sets[0]});
        std::string const expected = "F must be finite: row " + std::to_string(at % b.n + 1) + ", column " +
                                     std::to_string(at / b.n + 1);
        requireFailure(c.result, "maxentWeights", expected.c_str());
        requireFailure(callWith(b, {&b.sets[0]}, nullptr, 0, true).result, "maxentWeights", expected.c_str());
        return 0;
    }

    std::vector<TargetSet const*> all;
    for (TargetSet const& s : b.sets)
        all.push_back(&s);
    Call const many = callWith(b, all);
    if (many.result.failed)
        fail("failed with \"" + many.result.message + "\"");
    mxArray const* const p = many.result.slots[0].get();
    mxArray const* const lambda = many.result.slots[1].get();
    mxArray const* const flags = many.result.slots[2].get();
    mxArray const* const output = many.result.slots[3].get();
    std::size_t const m = b.sets.size();
    require(mexhost::dimsOf(p) == std::vector<std::size_t>{b.n, m}, "p is not n x m");
    require(mexhost::dimsOf(lambda) == std::vector<std::size_t>{b.K, m}, "lambda is not K x m");
    for (std::size_t s = 0; s < m; ++s) {
        requireClaims(b, b.sets[s], mxGetPr(p) + s * b.n, mxGetPr(flags)[s], field(output, s, "iterations"),
                      mexhost::fieldOf(output, s, "dropped"));
        // The set alone, to the bit.
        Call const one = callWith(b, {&b.sets[s]});
        require(!one.result.failed, "a single set failed");
        for (std::size_t i = 0; i < b.n; ++i)
            requireSameBits(mxGetPr(one.result.slots[0].get())[i], mxGetPr(p)[s * b.n + i], "p of a set");
        for (std::size_t k = 0; k < b.K; ++k)
            requireSameBits(mxGetPr(one.result.slots[1].get())[k], mxGetPr(lambda)[s * b.K + k], "lambda of a set");
        requireSameBits(field(one.result.slots[3].get(), 0, "logNormaliser"), field(output, s, "logNormaliser"),
                        "logNormaliser of a set");
    }

    requireSparseClaims(b, many);

    // Replicate priors, one per set: rows reweighted by powers of 2 or
    // zeroed, at least one row left with weight.
    std::vector<double> priors(b.n * m);
    std::vector<std::vector<double>> columns(m);
    for (std::size_t s = 0; s < m; ++s) {
        std::vector<double>& q = columns[s];
        q.resize(b.n);
        for (std::size_t i = 0; i < b.n; ++i) {
            int const change = in.ConsumeIntegralInRange<int>(-2, 3);
            double const base = b.prior.empty() ? 1.0 : b.prior[i];
            q[i] = change == -2 ? 0.0 : std::ldexp(base, change);
        }
        if (std::none_of(q.begin(), q.end(), [](double w) { return w > 0.0; }))
            q[s % b.n] = 1.0;
        std::copy(q.begin(), q.end(), priors.begin() + s * b.n);
    }
    // Decided last, so that the seeds keep their meaning: the replicates'
    // calls on 1 to 4 threads, or as many as QEL_NUM_THREADS says.
    std::size_t const threads = in.ConsumeIntegralInRange<std::size_t>(0, 4);
    for (bool paired : {false, true}) {
        std::vector<TargetSet const*> const sets = paired ? all : std::vector<TargetSet const*>{all[0]};
        Call const replicates = callWith(b, sets, &priors, threads);
        require(!replicates.result.failed, "replicate priors failed");
        mxArray const* const rp = replicates.result.slots[0].get();
        require(mexhost::dimsOf(rp) == std::vector<std::size_t>{b.n, m}, "p of replicates is not n x m");
        for (std::size_t s = 0; s < m; ++s) {
            Call const one = callWith(b, {paired ? all[s] : all[0]}, &columns[s]);
            require(!one.result.failed, "a single prior failed");
            for (std::size_t i = 0; i < b.n; ++i)
                requireSameBits(mxGetPr(one.result.slots[0].get())[i], mxGetPr(rp)[s * b.n + i], "p of a replicate");
            for (std::size_t k = 0; k < b.K; ++k)
                requireSameBits(mxGetPr(one.result.slots[1].get())[k],
                                mxGetPr(replicates.result.slots[1].get())[s * b.K + k], "lambda of a replicate");
        }
    }

    // A target a hair inside an end of the first feature alone, from one ulp
    // of the end's value to 1e-10 of the range: converged, the mean met,
    // the rows at that end weighted, and every weight that underflowed to 0
    // counted in zeroWeights.
    if (b.lo(0) < b.hi(0)) {
        bool const low = in.ConsumeBool();
        double const end = low ? b.lo(0) : b.hi(0);
        double const inward = low ? INFINITY : -INFINITY;
        double target = end;
        int const ulps = in.ConsumeIntegralInRange<int>(1, 40);
        for (int u = 0; u < ulps; ++u)
            target = std::nextafter(target, inward);
        if (in.ConsumeBool())
            target = end + (low ? 1.0 : -1.0) * (b.hi(0) - b.lo(0)) * std::ldexp(1.0, -in.ConsumeIntegralInRange<int>(34, 60));
        if (target != end) {
            Built near = b;
            near.K = 1;
            near.grid.resize(b.n);
            near.f.resize(b.n);
            TargetSet set;
            set.t = {target};
            Call const c = callWith(near, {&set});
            require(!c.result.failed, "a target near an end failed");
            double const* const w = mxGetPr(c.result.slots[0].get());
            double const flag = mxGetPr(c.result.slots[2].get())[0];
            if (flag != 1.0)
                fail("a target " + std::to_string(ulps) + " ulps or so inside an end got exit flag " + std::to_string(flag));
            long double total = 0.0L, moment = 0.0L;
            double zeros = 0.0;
            for (std::size_t i = 0; i < b.n; ++i) {
                total += w[i];
                moment += static_cast<long double>(w[i]) * (static_cast<long double>(near.f[i]) - target);
                if (near.carries(i) && near.f[i] == end)
                    require(w[i] > 0.0, "a row at the end the target is near has no weight");
                if (near.carries(i) && w[i] == 0.0)
                    zeros += 1.0;
            }
            require(std::fabs(static_cast<double>(total) - 1.0) <= 1e-13, "the weights near an end do not sum to 1");
            require(static_cast<double>(std::fabs(moment)) <= 1e-12 * (b.hi(0) - b.lo(0)), "a target near an end is missed");
            require(field(c.result.slots[3].get(), 0, "zeroWeights") == zeros, "zeroWeights miscounts the weights that are 0");
        }
    }

    // The prior's scale is its own business: the prior times a power of two
    // that keeps every weight a normal double gives the first set's weights
    // and lambda to the bit.
    if (!b.prior.empty())
        requireRescaledPriorBits(b, in, all[0], mxGetPr(p), mxGetPr(lambda));
    requireIntervalClaims(b, in, b.sets[0]);
    requirePenalisedClaims(b, in, b.sets[0]);
    return 0;
}
