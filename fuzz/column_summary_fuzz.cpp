// The one read of the features and the prior (ColumnSummary) against plain
// scans in row order: on features and priors tiled from a few decoded
// values (signed zeros, subnormals, the largest doubles, NaN and infinities,
// weights of 0 and below), about the pieces' ends, each range has the row
// scan's bits, each first bad value is the scan's, each prior column's
// largest weight is the scan's, and 2 and 8 threads give the bits of one.

#include "Bits.h"
#include "ColumnReference.h"
#include "ColumnSummary.h"
#include "ThreadTeam.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <vector>

namespace {

using testing_bits::bitsOf;

// The meaning of at depends on the caller: an index into the values or ranges, or the thread count
// when whole summaries are compared. The abort is what makes libFuzzer report the input as a crash
// and keep it.
[[noreturn]] void fail(char const* what, std::size_t at)
{
    std::fprintf(stderr, "column_summary_fuzz: %s (at %zu)\n", what, at);
    std::abort();
}

// Choices 0 to 10 index the eleven entries of special, 11 to 13 build a small integer times a
// power of two, and 14 and 15 take a finite double from the whole range. That last branch ignores
// weight, so weights below 0 come from it too.
double decodeValue(FuzzedDataProvider& in, bool weight)
{
    double const special[] = {0.0, -0.0, 1.0, -1.0, 4.9e-324, -4.9e-324, std::numeric_limits<double>::max(),
                              -std::numeric_limits<double>::max(), std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    int const choice = in.ConsumeIntegralInRange<int>(0, 15);
    // Entries 0 to 2 (0, -0 and 1) stay as they are for a weight; from entry 3 on, a coin flip
    // puts 0.5 in their place, so that many priors get past the finite test and have their ranges
    // compared.
    if (choice < 11)
        return weight && choice >= 3 && in.ConsumeBool() ? 0.5 : special[choice]; // weights mostly fine
    if (choice < 14)
        return std::ldexp(in.ConsumeIntegralInRange<int>(weight ? 1 : -8, 8), in.ConsumeIntegralInRange<int>(-60, 60));
    return in.ConsumeFloatingPoint<double>();
}

// count values tiled from a pattern, stepping through it by a stride.
std::vector<double> tiled(FuzzedDataProvider& in, std::size_t count, bool weight)
{
    std::vector<double> pattern(in.ConsumeIntegralInRange<std::size_t>(1, 16));
    for (double& v : pattern)
        v = decodeValue(in, weight);
    std::size_t const stride = in.ConsumeIntegralInRange<std::size_t>(1, 7);
    std::vector<double> values(count);
    // A pattern of 5 with stride 3 is read in the order 0, 3, 1, 4, 2; one of 4 with stride 2
    // gives only entries 0 and 2. A count of 0 gives an empty vector, though the pattern has still
    // been decoded.
    for (std::size_t i = 0; i < count; ++i)
        values[i] = pattern[(i * stride) % pattern.size()];
    return values;
}

// Compares bits because == would take -0 for +0 and would reject a NaN that matches itself.
void requireSameBits(double a, double b, char const* what, std::size_t at)
{
    if (bitsOf(a) != bitsOf(b))
        fail(what, at);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    std::size_t const rowChoices[] = {1, 2, 7, 4095, 4096, 4097, 8193, 16384, 20000};
    std::size_t const rows = rowChoices[in.ConsumeIntegralInRange<std::size_t>(0, std::size(rowChoices) - 1)];
    std::size_t const cols = in.ConsumeIntegralInRange<std::size_t>(1, 3);
    std::size_t const priors = in.ConsumeIntegralInRange<std::size_t>(0, 3);
    std::vector<double> features = tiled(in, rows * cols, false);
    std::vector<double> prior = tiled(in, rows * priors, true);
    // A few values of their own, anywhere.
    for (int planted = in.ConsumeIntegralInRange<int>(0, 4); planted > 0; --planted) {
        // Without prior columns the prior is empty and its size() - 1 would wrap, so the features
        // are chosen then; they hold at least one value.
        bool const inPrior = priors > 0 && in.ConsumeBool();
        std::vector<double>& values = inPrior ? prior : features;
        values[in.ConsumeIntegralInRange<std::size_t>(0, values.size() - 1)] = decodeValue(in, inPrior);
    }
    double const* const q = priors == 0 ? nullptr : prior.data();

    qel::ThreadTeam one;
    qel::ColumnSummary const s = qel::summariseColumns(features.data(), rows, cols, q, priors, one);
    // An index equal to the size means that no bad value was found.
    if (s.nonFiniteFeature != column_reference::firstNonFinite(features.data(), features.size()))
        fail("the first feature value not finite", s.nonFiniteFeature);
    if (s.nonFiniteWeight != column_reference::firstNonFinite(prior.data(), prior.size()))
        fail("the first weight not finite", s.nonFiniteWeight);
    // Differs from the check above for finite negatives: weights 0.5, -1, NaN give 1 here and 2
    // there.
    if (s.notWeight != column_reference::firstNotWeight(prior.data(), prior.size()))
        fail("the first weight not finite or below 0", s.notWeight);
    // Ranges are held to the row scan only when all values are finite. Negative weights do not
    // stop the comparison, as notWeight is not consulted.
    bool const finite = s.nonFiniteFeature == features.size() && s.nonFiniteWeight == prior.size();
    // Without a prior there is still one set of ranges, j = 0, scanned with null weights.
    for (std::size_t j = 0; finite && j < std::max<std::size_t>(priors, 1); ++j) {
        double const* const weights = q == nullptr ? nullptr : q + j * rows;
        for (std::size_t k = 0; k < cols; ++k) {
            qel::ValueRange const plain = column_reference::rowOrderRange(features.data() + k * rows, weights, rows);
            requireSameBits(plain.lo, s.rangesOf(j)[k].lo, "a feature's least value", j * cols + k);
            requireSameBits(plain.hi, s.rangesOf(j)[k].hi, "a feature's largest value", j * cols + k);
        }
        if (weights != nullptr)
            requireSameBits(column_reference::largestWeight(weights, rows), s.largestOf(j), "a column's largest weight", j);
    }
    // Runs for non-finite input as well, where the bits must still agree with one thread's.
    for (unsigned threads : {2u, 8u}) {
        qel::ThreadTeam team(threads);
        qel::ColumnSummary const t = qel::summariseColumns(features.data(), rows, cols, q, priors, team);
        // The sizes are compared before the loops below, which index t by the sizes of s.
        if (t.nonFiniteFeature != s.nonFiniteFeature || t.notWeight != s.notWeight ||
            t.nonFiniteWeight != s.nonFiniteWeight || t.ranges.size() != s.ranges.size() ||
            t.largest.size() != s.largest.size())
            fail("the threads change the first bad values", threads);
        for (std::size_t r = 0; r < s.ranges.size(); ++r) {
            requireSameBits(s.ranges[r].lo, t.ranges[r].lo, "the threads change a least value", r);
            requireSameBits(s.ranges[r].hi, t.ranges[r].hi, "the threads change a largest value", r);
        }
        for (std::size_t c = 0; c < s.largest.size(); ++c)
            requireSameBits(s.largest[c], t.largest[c], "the threads change a largest weight", c);
    }
    return 0;
}
