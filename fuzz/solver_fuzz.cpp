// getLambdaGamma on finite values and a finite target strictly inside their
// range: the answer is the search's own where its weights are the exact ones
// to six digits (to the bit), or weights that meet the target within 1e-9
// of the range, or the
// fixed pair, and the fixed pair only where the weighting that meets the
// target cannot be written in double. The root is worked out here
// independently, by bisection in long double.

#include "GetLambdaGamma.h"
#include "Bits.h"
#include "RealMatrix.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

[[noreturn]] void fail(char const* what, double lambda, double gamma)
{
    std::fprintf(stderr, "solver_fuzz: %s (lambda %a, gamma %a)\n", what, lambda, gamma);
    std::abort();
}

using testing_bits::bitsOf;

// Values drawn as a user's data look: a unit, an origin, and small integers
// or fractions of the unit, or any finite double.
std::vector<double> decodeValues(FuzzedDataProvider& in)
{
    double const unit = std::ldexp(1.0, in.ConsumeIntegralInRange<int>(-40, 40));
    double const origin = in.ConsumeIntegralInRange<int>(-2000, 2000) * unit * in.ConsumeProbability<double>();
    std::size_t const n = in.ConsumeIntegralInRange<std::size_t>(2, 40);
    std::vector<double> values;
    while (values.size() < n && in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: values.push_back(origin + unit * in.ConsumeIntegralInRange<int>(-10, 10)); break;
        case 1: values.push_back(origin + unit * in.ConsumeFloatingPointInRange<double>(-1.0, 1.0)); break;
        case 2: values.push_back(in.ConsumeFloatingPoint<double>()); break;
        default: values.push_back(values.empty() ? origin : values.back()); break;
        }
    }
    return values;
}

struct Root {
    long double lambda;
    long double topExponent; // the largest lambda * x_i
    long double logSum;      // log of the sum of exp(lambda * x_i)
};

// The exponent whose weights have the mean target, in long double.
Root rootOf(std::vector<double> const& x, double target, double lo, double hi)
{
    long double const span = static_cast<long double>(hi) - lo;
    auto meanSide = [&](long double mu) { // sign of the weighted mean's gap
        long double const top = mu >= 0 ? (hi - static_cast<long double>(target)) / span
                                         : (lo - static_cast<long double>(target)) / span;
        long double gap = 0;
        for (double v : x) {
            long double const d = (v - static_cast<long double>(target)) / span;
            gap += d * expl(mu * (d - top));
        }
        return gap;
    };
    long double a = -1;
    long double b = 1;
    while (meanSide(a) > 0)
        a *= 2;
    while (meanSide(b) < 0)
        b *= 2;
    for (int k = 0; k < 200; ++k) {
        long double const m = (a + b) / 2;
        (meanSide(m) < 0 ? a : b) = m;
    }
    Root root{(a + b) / 2 / span, -HUGE_VALL, 0};
    for (double v : x)
        root.topExponent = std::max(root.topExponent, root.lambda * v);
    long double sum = 0;
    for (double v : x)
        sum += expl(root.lambda * v - root.topExponent);
    root.logSum = root.topExponent + logl(sum);
    return root;
}

// |weighted mean - target| / range of gamma * exp(lambda * x_i), and the sum.
void measure(std::vector<double> const& x, double target, double span, double lambda, double gamma,
             long double& gap, long double& total)
{
    // Moments about the target: a tiny range far from 0 keeps its digits.
    long double moment = 0;
    total = 0;
    for (double v : x) {
        double const p = gamma * std::exp(lambda * v);
        total += p;
        moment += static_cast<long double>(p) * (static_cast<long double>(v) - target);
    }
    gap = fabsl(moment / total) / span;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    std::vector<double> const x = decodeValues(in);
    if (x.size() < 2 || !std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); }))
        return 0;
    double const lo = *std::min_element(x.begin(), x.end());
    double const hi = *std::max_element(x.begin(), x.end());
    double const target = lo + in.ConsumeProbability<double>() * (hi - lo);
    if (!(lo < target && target < hi && std::isfinite(hi - lo)))
        return 0;

    qel::RealMatrix values;
    values.swallowFlatArray(x.data(), static_cast<std::uint32_t>(x.size()));
    double lambda = 0.0;
    double gamma = 0.0;
    qel::getLambdaGamma(values, target, lambda, gamma);

    Root const root = rootOf(x, target, lo, hi);
    // With margins for n, and for lambda's own precision near the subnormals.
    bool const writable = root.topExponent < 705 && root.logSum > -705 &&
                          (root.lambda == 0 || fabsl(root.lambda) > 0x1p-990L);

    if (lambda == -1.7e308 && gamma == 1.7e308) {
        if (writable)
            fail("the fixed pair where a weighting exists", lambda, gamma);
        return 0;
    }
    long double gap = 0;
    long double total = 0;
    measure(x, target, hi - lo, lambda, gamma, gap, total);
    if (!(fabsl(total - 1) <= 1e-12L))
        fail("the weights do not sum to 1", lambda, gamma);
    if (gap <= 1e-9L)
        return 0;
    // Else only the search's own answer, kept where its weights are right:
    // each within 1e-6 of the exact one relatively, to first order.
    double const searched = qel::brent(qel::meanConstraintFxn, values, target, -100.0, 0.0, 100.0, 1e-8, 100);
    if (bitsOf(searched) != bitsOf(lambda) || !(gap <= 1e-6L))
        fail("the weights miss the target", lambda, gamma);
    long double const farthest = std::max<long double>(static_cast<long double>(hi) - target,
                                                       target - static_cast<long double>(lo));
    if (!(fabsl(lambda - root.lambda) * farthest <= 2e-6L))
        fail("kept weights that are not the exact ones", lambda, gamma);
    return 0;
}
