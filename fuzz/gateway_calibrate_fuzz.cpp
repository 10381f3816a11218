// calibrateWeights as MATLAB calls it, through the in-process MEX host, on
// problems built from the input: a constant column and columns on a small
// integer grid (ties and dependent columns are common), logical now and
// then, design weights of small integers with zeros among them, one of the
// methods with bounds [L U] on g from a few of each kind, and totals of two
// kinds:
//   inside  met by some g strictly inside the bounds: exit flag 1 (2 with
//           logit, whose g may reach a bound in double), the totals met to
//           1e-10 of sum d |x|, every g within its bounds, 0 where d is;
//   any     met by some g from a wider range, so that the bounds may or
//           may not allow them: the verdict agrees with the tests' own
//           feasibility programme (-1 with every weight NaN where it finds
//           the bounds too narrow by more than 1e-7 of the totals' size,
//           never -1 where it meets them), and a 1 meets the totals.
// With -1 and a conflict named, the conflict's totals are ones that the
// reference finds the bounds cannot meet, and each of its subsets by one
// column ones they can (each within 1e-7 and 1e-12, its thresholds); the
// single fixes lie in the conflict; without -1 neither is named.
// Every call's weights have the bits of the same call on one thread, and
// the same X passed sparse (of the same class) gives the same bits, exit
// flag and message.

#include "FeasibilityReference.h"
#include "GatewayFuzzInputs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace gateway_fuzz_inputs;

char const* const methods[] = {"raking", "linear", "logit", "truncated"};
double const lowers[] = {0.0, 0.25, 0.5, 0.8};
double const uppers[] = {1.25, 1.5, 2.0, 4.0};

struct Built {
    std::size_t n = 0, K = 0;
    std::vector<double> x; // n x K, column-major
    std::vector<double> d;
    bool logical = false;  // X passed as logical (every column 0 or 1)
    char const* method = "raking";
    double L = 0.0, U = 0.0;
    bool inside = true;
    std::vector<double> totals;
};

Built built(FuzzedDataProvider& in)
{
    Built b;
    b.K = in.ConsumeIntegralInRange<std::size_t>(1, 5);
    b.n = in.ConsumeIntegralInRange<std::size_t>(b.K + 1, 30);
    b.logical = in.ConsumeIntegralInRange<int>(0, 3) == 0;
    int const top = b.logical ? 1 : in.ConsumeIntegralInRange<int>(1, 6);
    b.x.assign(b.n, 1.0);
    for (std::size_t k = 1; k < b.K; ++k)
        for (std::size_t i = 0; i < b.n; ++i)
            b.x.push_back(static_cast<double>(in.ConsumeIntegralInRange<int>(0, top)));
    for (std::size_t i = 0; i < b.n; ++i)
        b.d.push_back(static_cast<double>(in.ConsumeIntegralInRange<int>(0, 8)));
    b.d[0] = b.d[0] > 0.0 ? b.d[0] : 1.0;
    b.method = methods[in.ConsumeIntegralInRange<int>(0, 3)];
    b.L = lowers[in.ConsumeIntegralInRange<int>(0, 3)];
    b.U = uppers[in.ConsumeIntegralInRange<int>(0, 3)];
    if (std::string(b.method) == "logit" && b.L == 0.0)
        b.L = 0.1;
    b.inside = in.ConsumeBool();
    // g on a grid of 16 steps over the range: strictly inside the bounds, or
    // over [L / 3, 3 U].
    double const lo = b.inside ? b.L : b.L / 3.0, hi = b.inside ? b.U : 3.0 * b.U;
    b.totals.assign(b.K, 0.0);
    for (std::size_t i = 0; i < b.n; ++i) {
        int const step = b.inside ? in.ConsumeIntegralInRange<int>(1, 15) : in.ConsumeIntegralInRange<int>(0, 16);
        double const g = lo + (hi - lo) * step / 16.0;
        for (std::size_t k = 0; k < b.K; ++k)
            b.totals[k] += b.d[i] * g * b.x[k * b.n + i];
    }
    return b;
}

mexhost::CallResult callWith(Built const& b, std::size_t threads, bool sparse = false)
{
    std::vector<ArrayPtr> inputs;
    if (sparse) {
        inputs.push_back(mexhost::makeSparseOf(b.logical ? mexhost::ClassId::Logical : mexhost::ClassId::Double, b.n,
                                               b.K, b.x));
    } else if (b.logical) {
        ArrayPtr x = mexhost::makeLogical(b.n, b.K);
        mxLogical* const values = mxGetLogicals(x.get());
        for (std::size_t j = 0; j < b.x.size(); ++j)
            values[j] = b.x[j] != 0.0;
        inputs.push_back(std::move(x));
    } else {
        inputs.push_back(mexhost::makeDouble(b.n, b.K, b.x));
    }
    inputs.push_back(mexhost::makeDouble(1, b.K, b.totals));
    inputs.push_back(mexhost::makeDouble(b.n, 1, b.d));
    inputs.push_back(mexhost::makeChar("Method"));
    inputs.push_back(mexhost::makeChar(b.method));
    inputs.push_back(mexhost::makeChar("Bounds"));
    inputs.push_back(mexhost::makeDouble(1, 2, {b.L, b.U}));
    inputs.push_back(mexhost::makeChar("Threads"));
    inputs.push_back(mexhost::makeScalar(static_cast<double>(threads)));
    std::vector<mxArray const*> handles;
    for (ArrayPtr const& a : inputs)
        handles.push_back(a.get());
    return mexhost::call(mexFunction, 3, handles);
}

double field(mxArray const* output, char const* name)
{
    mxArray const* const value = mexhost::fieldOf(output, 0, name);
    require(value != nullptr && mxGetNumberOfElements(value) == 1, "an output field is missing");
    return mxGetPr(value)[0];
}

// The largest |X(:,k)' w - T_k| / sum d |x_k|, in long double.
double residualOf(Built const& b, double const* w)
{
    double worst = 0.0;
    for (std::size_t k = 0; k < b.K; ++k) {
        long double met = 0.0L, size = 0.0L;
        for (std::size_t i = 0; i < b.n; ++i) {
            met += static_cast<long double>(w[i]) * b.x[k * b.n + i];
            size += static_cast<long double>(b.d[i]) * std::fabs(b.x[k * b.n + i]);
        }
        long double const miss = std::fabs(met - b.totals[k]);
        worst = std::fmax(worst, static_cast<double>(size > 0 ? miss / size : miss));
    }
    return worst;
}

// The output's row of columns from 1, as columns from 0.
std::vector<std::size_t> columnsOf(mxArray const* output, char const* name)
{
    mxArray const* const value = mexhost::fieldOf(output, 0, name);
    require(value != nullptr && mxGetM(value) <= 1, "a field of columns is missing or not a row");
    std::vector<std::size_t> columns;
    for (std::size_t j = 0; j < mxGetNumberOfElements(value); ++j)
        columns.push_back(static_cast<std::size_t>(mxGetPr(value)[j]) - 1);
    return columns;
}

// The reference's least violation of the totals of the columns listed.
double leftOf(Built const& b, std::vector<std::size_t> const& columns, std::vector<double> const& lo,
              std::vector<double> const& hi)
{
    std::vector<double> x, totals;
    for (std::size_t k : columns) {
        x.insert(x.end(), b.x.begin() + static_cast<std::ptrdiff_t>(k * b.n),
                 b.x.begin() + static_cast<std::ptrdiff_t>((k + 1) * b.n));
        totals.push_back(b.totals[k]);
    }
    return columns.empty() ? 0.0 : feasibility_reference::infeasibility(x, b.n, columns.size(), b.d, totals, lo, hi);
}

void requireConflictHolds(Built const& b, mxArray const* output, std::vector<double> const& lo,
                          std::vector<double> const& hi)
{
    std::vector<std::size_t> const conflict = columnsOf(output, "conflict");
    std::vector<std::size_t> const fixes = columnsOf(output, "singleFixes");
    require(std::is_sorted(conflict.begin(), conflict.end()) && std::is_sorted(fixes.begin(), fixes.end()),
            "conflict or singleFixes out of column order");
    for (std::size_t k : conflict)
        require(k < b.K, "a conflict's column beyond X");
    for (std::size_t k : fixes)
        require(std::binary_search(conflict.begin(), conflict.end(), k), "a single fix outside the conflict");
    if (conflict.empty())
        return;
    require(leftOf(b, conflict, lo, hi) > 1e-12, "the bounds meet the conflict's totals, as the reference finds");
    for (std::size_t k : conflict) {
        std::vector<std::size_t> rest;
        for (std::size_t j : conflict)
            if (j != k)
                rest.push_back(j);
        require(leftOf(b, rest, lo, hi) <= 1e-7, "a subset of the conflict by one cannot be met, as the reference finds");
    }
}

void requireMet(Built const& b, double const* w)
{
    require(residualOf(b, w) <= 1e-10, "exit flag 1 with the totals unmet");
    for (std::size_t i = 0; i < b.n; ++i) {
        if (b.d[i] == 0.0) {
            require(w[i] == 0.0, "a unit without design weight got weight");
            continue;
        }
        double const g = w[i] / b.d[i];
        require(g >= b.L * (1 - 1e-15) && g <= b.U * (1 + 1e-15), "a g outside its bounds");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    requireVersionOnce();
    FuzzedDataProvider in(data, size);
    Built const b = built(in);
    std::size_t const threads = in.ConsumeIntegralInRange<std::size_t>(1, 8);
    mexhost::CallResult const c = callWith(b, threads);
    if (c.failed)
        fail("failed with \"" + c.message + "\"");
    double const* const w = mxGetPr(c.slots[0].get());
    int const flag = static_cast<int>(mxGetPr(c.slots[1].get())[0]);
    mxArray const* const output = c.slots[2].get();
    std::string const message = mexhost::textOf(mexhost::fieldOf(output, 0, "message"));
    bool const logit = std::string(b.method) == "logit";

    std::vector<double> lo(b.n), hi(b.n);
    for (std::size_t i = 0; i < b.n; ++i) {
        lo[i] = b.L * b.d[i];
        hi[i] = b.U * b.d[i];
    }
    double const left = feasibility_reference::infeasibility(b.x, b.n, b.K, b.d, b.totals, lo, hi);
    if (b.inside) {
        require(left <= 1e-12, "the reference finds the inside totals unmet");
        if (!(flag == 1 || (logit && flag == 2)))
            fail("inside totals got exit flag " + std::to_string(flag) + ": " + message);
    } else if (left > 1e-7) {
        if (flag != -1)
            fail("totals the bounds cannot meet got exit flag " + std::to_string(flag) + ": " + message);
    } else if (left <= 1e-12 && flag == -1) {
        fail("totals the bounds can meet got exit flag -1: " + message);
    }
    if (flag == -1) {
        for (std::size_t i = 0; i < b.n; ++i)
            require(std::isnan(w[i]), "exit flag -1 with a weight not NaN");
        requireConflictHolds(b, output, lo, hi);
    } else {
        require(columnsOf(output, "conflict").empty() && columnsOf(output, "singleFixes").empty(),
                "a conflict named without exit flag -1");
    }
    if (flag == 1 || flag == 2) {
        requireMet(b, w);
        require(field(output, "residual") <= 1e-10, "exit flag 1 with a residual above 1e-10 reported");
    }

    // The same X sparse: the same answer, to the bit.
    mexhost::CallResult const sparse = callWith(b, threads, true);
    require(!sparse.failed, "the call with a sparse X failed");
    require(std::memcmp(mxGetPr(sparse.slots[0].get()), w, b.n * sizeof(double)) == 0,
            "the weights differ with a sparse X");
    require(static_cast<int>(mxGetPr(sparse.slots[1].get())[0]) == flag, "the exit flag differs with a sparse X");
    require(mexhost::textOf(mexhost::fieldOf(sparse.slots[2].get(), 0, "message")) == message,
            "the message differs with a sparse X");

    // The same call on one thread: the same bits.
    if (threads != 1) {
        mexhost::CallResult const one = callWith(b, 1);
        require(!one.failed, "the call on one thread failed");
        require(std::memcmp(mxGetPr(one.slots[0].get()), w, b.n * sizeof(double)) == 0,
                "the weights differ on one thread");
    }
    return 0;
}
