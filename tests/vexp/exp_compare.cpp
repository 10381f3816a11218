// expArray against the C library's exp, bit for bit, on over 10^9
// arguments: the whole range, every region where exp changes its manner
// (tiny |x|, overflow, underflow and subnormal results, the edges of the
// vector kernels' range, the points where the argument reduction's integer
// steps), every bit pattern and the special values. Exits non-zero on any
// difference and prints the first few.
//
// Where the vector kernel is not active, expArray is the library's exp and
// there is nothing to compare: the program says so and passes.

#include "VectorExp.h"
#include "VectorExpKernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Results are compared as integers because == would call 0.0 and -0.0 equal and a NaN different
// from itself.
std::uint64_t bitsOf(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double fromBits(std::uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A fixed hash of the argument's index (splitmix64's finaliser), so that any
// chunk of any region is generated alone, on any thread, identically.
std::uint64_t mix(std::uint64_t z)
{
    // Each step is invertible, so distinct inputs give distinct outputs and no two indices of a
    // region share a hash.
    z += 0x9e3779b97f4a7c15u;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

// The top 53 bits fit a double exactly, so the result is a multiple of 2^-53 in [0, 1) and never
// rounds up to 1.
double unitOf(std::uint64_t z)
{
    return static_cast<double>(z >> 11) * 0x1p-53;
}

// The enumerators' numeric values enter the hash in argumentOf, so reordering them changes which
// arguments the hashed kinds generate.
enum class Kind {
    Uniform,      // one point in each of count equal steps of [lo, hi)
    Ulps,         // count consecutive doubles centred on lo
    Magnitudes,   // |x| = 2^e (1 + u), e uniform from lo to hi - 1, either sign
    BitPatterns,  // uniform over all 2^64 patterns
    Steps,        // ±16 ulps about each (k + 1/2) ln2/128 in [lo, hi)
    Fixed,        // the self-check's arguments
};

// How lo and hi are read depends on kind: Ulps uses only lo, BitPatterns and Fixed use neither.
// Indices run from 0 to count - 1, so for Fixed the count must not exceed the length of the list.
struct Region {
    char const* name;
    Kind kind;
    double lo;
    double hi;
    std::uint64_t count;
};

// The boundary itself and 16 doubles on either side; being odd, it gives the symmetric offsets -16
// to 16.
constexpr int stepNeighbours = 33;
constexpr double ln2By128 = 0x1.62e42fefa39efp-8;

// Rounds down, not towards zero: -745.2 / ln2By128 is about -137612.3 and gives -137613. stepCount
// rounds the same way, so the two agree on where the steps begin.
std::int64_t firstStep(Region const& region)
{
    return static_cast<std::int64_t>(std::floor(region.lo / ln2By128));
}

// For -745.2 to 709.8 this is (131075 + 137613) * 33 = 8866704 arguments.
std::uint64_t stepCount(double lo, double hi)
{
    return static_cast<std::uint64_t>(std::floor(hi / ln2By128) - std::floor(lo / ln2By128))
           * stepNeighbours;
}

// Depends on nothing but its parameters, which lets threads take chunks in any order and still
// test the same arguments on every run.
double argumentOf(Region const& region, std::vector<double> const& fixed, std::uint64_t j)
{
    // The kind goes into the top byte, far above any index used here, so different kinds draw
    // different hashes. Two regions of the same kind get the same hash for the same j.
    std::uint64_t const z = mix(j ^ (static_cast<std::uint64_t>(region.kind) << 56));
    switch (region.kind) {
    case Kind::Uniform: {
        double const step = (region.hi - region.lo) / static_cast<double>(region.count);
        // The hash moves the point only within step j, so the points cover the range evenly yet do
        // not sit on a regular grid.
        return region.lo + (static_cast<double>(j) + unitOf(z)) * step;
    }
    case Kind::Ulps:
        // Neighbouring patterns are neighbouring doubles. With a count of 4 * mega the offsets run
        // from -2097152 to 2097151; for a negative lo, a larger pattern lies further from zero.
        return fromBits(bitsOf(region.lo) + j - region.count / 2);
    case Kind::Magnitudes: {
        int const span = static_cast<int>(region.hi - region.lo);
        // The high half of the hash picks the exponent, bit 0 the sign, and a second mix the
        // fraction, so the three do not reuse the same bits. With lo -1074 and hi 11 the span is
        // 1085 and the exponents are -1074 to 10.
        int const exponent = static_cast<int>(region.lo) + static_cast<int>((z >> 32) % span);
        double const magnitude = std::ldexp(1.0 + unitOf(mix(z)), exponent);
        return (z & 1) != 0 ? -magnitude : magnitude;
    }
    case Kind::BitPatterns:
        return fromBits(z);
    case Kind::Steps: {
        // Each run of 33 indices shares one boundary: j = 40 gives the second step (40 / 33 = 1)
        // and offset 40 % 33 - 16 = -9.
        std::int64_t const k = firstStep(region) + static_cast<std::int64_t>(j / stepNeighbours);
        double const boundary = (static_cast<double>(k) + 0.5) * ln2By128;
        auto const offset = static_cast<std::int64_t>(j % stepNeighbours) - stepNeighbours / 2;
        return boundary == 0.0 ? 0.0 : fromBits(bitsOf(boundary) + offset);
    }
    case Kind::Fixed:
        return fixed[j];
    }
    return 0.0;
}

constexpr std::uint64_t mega = std::uint64_t{1} << 20;

std::vector<Region> regions(std::vector<double> const& fixed)
{
    double const overflowEdge = 0x1.62e42fefa39efp+9;   // largest x with a finite exp
    double const normalEdge = -0x1.6232bdd7abcd2p+9;    // exp(x) about the smallest normal
    double const underflowEdge = -0x1.74910d52d3052p+9; // exp(x) rounds to 0 from here
    // Chunks are queued in this order. The entries counted in mega add up to 1100 * mega, or
    // 1153433600 arguments, before the reduction steps and the self-check list.
    return {
        {"whole finite range", Kind::Uniform, -745.2, 709.8, 512 * mega},
        {"-8 ... 8", Kind::Uniform, -8.0, 8.0, 256 * mega},
        {"every binade 2^-1074 ... 2^10", Kind::Magnitudes, -1074.0, 11.0, 64 * mega},
        {"every bit pattern", Kind::BitPatterns, 0.0, 0.0, 64 * mega},
        {"near overflow 708 ... 709.8", Kind::Uniform, 708.0, 709.8, 32 * mega},
        {"ulps about the overflow edge", Kind::Ulps, overflowEdge, 0.0, 4 * mega},
        {"underflow, subnormal results -745.2 ... -708", Kind::Uniform, -745.2, -708.0, 128 * mega},
        {"ulps about the last normal result", Kind::Ulps, normalEdge, 0.0, 4 * mega},
        {"ulps about the underflow to zero", Kind::Ulps, underflowEdge, 0.0, 4 * mega},
        {"tiny |x| < 2^-54", Kind::Magnitudes, -1074.0, -54.0, 16 * mega},
        {"ulps about 2^-54", Kind::Ulps, 0x1p-54, 0.0, 4 * mega},
        {"ulps about -2^-54", Kind::Ulps, -0x1p-54, 0.0, 4 * mega},
        {"ulps about 512", Kind::Ulps, 512.0, 0.0, 4 * mega},
        {"ulps about -512", Kind::Ulps, -512.0, 0.0, 4 * mega},
        {"reduction steps -745.2 ... 709.8", Kind::Steps, -745.2, 709.8, stepCount(-745.2, 709.8)},
        {"self-check arguments", Kind::Fixed, 0.0, 0.0, fixed.size()},
    };
}

// The unit of work a thread claims, and the length of its buffers; one mega is 16 chunks.
constexpr std::uint64_t chunkSize = 1 << 16;
constexpr int reportedDifferences = 10;

// Atomic because several threads may finish chunks of the same region at once.
struct Tally {
    std::atomic<std::uint64_t> differences{0};
    std::atomic<std::uint64_t> otherKernelDifferences{0};
};

class Comparison {
public:
    // tallies_ is sized from regions_, so regions_ must stay declared before it. Tally holds
    // atomics and cannot be moved, so the vector gets its final size here and never grows.
    Comparison(std::vector<Region> regions, std::vector<double> fixed, qel::detail::ExpKernel other)
        : regions_(std::move(regions)), fixed_(std::move(fixed)), other_(other),
          tallies_(regions_.size())
    {
        for (std::size_t r = 0; r < regions_.size(); ++r) {
            // Only the start is stored; work derives the length. The 8866704 reduction arguments
            // make 136 chunks, the last holding 19344.
            for (std::uint64_t first = 0; first < regions_[r].count; first += chunkSize)
                chunks_.push_back({r, first});
        }
    }

    // Joins every thread before returning, so report must follow it to read final counts. next_ is
    // not reset, so a second run would find no chunks left.
    void run(unsigned threadCount)
    {
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < threadCount; ++t)
            threads.emplace_back([this] { work(); });
        for (auto& thread : threads)
            thread.join();
    }

    // Prints the table; true when no region had a difference.
    bool report() const
    {
        std::uint64_t total = 0;
        std::uint64_t differences = 0;
        for (std::size_t r = 0; r < regions_.size(); ++r) {
            std::printf("%-46s %11llu arguments, %llu differ", regions_[r].name,
                        static_cast<unsigned long long>(regions_[r].count),
                        static_cast<unsigned long long>(tallies_[r].differences.load()));
            // The other kernel's count is printed only; it enters neither the total nor the
            // result.
            if (other_ != nullptr)
                std::printf(" (the other kernel: %llu)",
                            static_cast<unsigned long long>(tallies_[r].otherKernelDifferences.load()));
            std::printf("\n");
            total += regions_[r].count;
            differences += tallies_[r].differences.load();
        }
        std::printf("%llu arguments compared, %llu differ\n", static_cast<unsigned long long>(total),
                    static_cast<unsigned long long>(differences));
        return differences == 0;
    }

private:
    struct Chunk {
        std::size_t region;
        std::uint64_t first;
    };

    void work()
    {
        std::vector<double> arguments(chunkSize);
        std::vector<double> results(chunkSize);
        std::vector<double> others(chunkSize);
        for (;;) {
            // Hands each chunk to exactly one thread. Every thread stops at its first index past
            // the end.
            std::size_t const c = next_.fetch_add(1);
            if (c >= chunks_.size())
                return;
            Region const& region = regions_[chunks_[c].region];
            Tally& tally = tallies_[chunks_[c].region];
            std::size_t const n = static_cast<std::size_t>(
                std::min<std::uint64_t>(chunkSize, region.count - chunks_[c].first));
            for (std::size_t i = 0; i < n; ++i)
                arguments[i] = argumentOf(region, fixed_, chunks_[c].first + i);

            qel::expArray(arguments.data(), results.data(), n);
            if (other_ != nullptr)
                other_(arguments.data(), others.data(), n);
            std::uint64_t differences = 0;
            std::uint64_t otherDifferences = 0;
            for (std::size_t i = 0; i < n; ++i) {
                // The reference is one library call per element, while expArray above received the
                // whole chunk at once.
                std::uint64_t const expected = bitsOf(std::exp(arguments[i]));
                if (bitsOf(results[i]) != expected) {
                    ++differences;
                    print(region, arguments[i], expected, results[i]);
                }
                if (other_ != nullptr && bitsOf(others[i]) != expected)
                    ++otherDifferences;
            }
            // Counted locally and added once per chunk, so threads do not contend for the atomics
            // on each difference.
            tally.differences += differences;
            tally.otherKernelDifferences += otherDifferences;
        }
    }

    void print(Region const& region, double x, std::uint64_t expected, double got)
    {
        // Guards printed_ and keeps lines from different threads whole. Which differences are
        // printed depends on thread timing; the tallies count them all.
        std::lock_guard<std::mutex> lock(printing_);
        if (printed_++ < reportedDifferences)
            std::printf("DIFFERS in %s: exp(%a) is %a, expArray gave %a\n", region.name, x,
                        fromBits(expected), got);
    }

    std::vector<Region> const regions_;
    std::vector<double> const fixed_;
    qel::detail::ExpKernel const other_; // the kernel not chosen, counted for information
    std::vector<Tally> tallies_;
    std::vector<Chunk> chunks_;
    std::atomic<std::size_t> next_{0};
    std::mutex printing_;
    int printed_ = 0;
};

// Kernels are told apart by function address; any other pointer is reported as the library.
char const* kernelName(qel::detail::ExpKernel kernel)
{
    if (kernel == qel::detail::expArrayFused)
        return "fused multiply-adds";
    if (kernel == qel::detail::expArrayPlain)
        return "rounded products";
    return "the library's exp";
}

} // namespace

int main()
{
    qel::detail::ExpKernel const active = qel::detail::activeExpKernel();
    if (!qel::vectorExpActive()) {
        std::printf("The vector kernel is not active here (%s): expArray is the library's exp, "
                    "nothing to compare.\n",
                    qel::detail::vectorExpUsable() ? "the self-check chose the library"
                                                    : "no vector kernel for this target or processor");
        // Exit status 0, so a machine without an active vector kernel counts as a pass.
        return 0;
    }
    qel::detail::ExpKernel const other =
        active == qel::detail::expArrayFused ? qel::detail::expArrayPlain : qel::detail::expArrayFused;
    std::printf("Active kernel: %s\n", kernelName(active));

    // The same list sizes the Fixed region and supplies its values, which keeps fixed[j] in range.
    std::vector<double> const fixed = qel::detail::expCheckArguments();
    Comparison comparison(regions(fixed), fixed, other);
    // hardware_concurrency may return 0 when the count is unknown; without the minimum of 1 no
    // thread would start and the report would show no differences.
    comparison.run(std::max(1u, std::thread::hardware_concurrency()));
    return comparison.report() ? 0 : 1;
}
