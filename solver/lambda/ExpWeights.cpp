#include "ExpWeights.h"

#include "CompensatedSum.h"
#include "ThreadCount.h"
#include "VectorExp.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qel {

namespace {

constexpr std::size_t cacheBlock = 64; // values per block on one thread
constexpr std::size_t shortRun = 16; // fewer values than this take the fused loops

// For a few values one fused loop: no block, no vector set-up, no call.
inline double fusedWeightSum(double lambda, double const* x, double* w, std::size_t n)
{
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        w[i] = expOf(lambda * x[i]);
        total = total + w[i];
    }
    return total;
}

// A final pass's sums: gamma's, and the weights' moments about the target.
struct FinalSums {
    double const* x;
    double const* w;
    Centring centring;
    double total = 0.0;
    CompensatedSum accurate;
    double moment = 0.0;
    double squares = 0.0;
    void add(std::size_t i)
    {
        total = total + w[i];
        accurate.add(w[i]);
        double const d = centring(x[i]);
        moment = moment + w[i] * d;
        squares = squares + (w[i] * d) * d;
    }
};

// sum + w[begin] + ... + w[end - 1], left to right. A function of its own,
// so that the sum stays in a register through the block: inlined beside the
// exp calls, compilers keep it in memory and the chain of additions doubles.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
double addedInOrder(double sum, double const* w, std::size_t begin, std::size_t end)
{
    for (std::size_t i = begin; i < end; ++i)
        sum = sum + w[i];
    return sum;
}

} // namespace

ExpWeights::ExpWeights(double const* x, std::size_t n, double lo, double hi, ThreadTeam& team)
    : x_(x), n_(n), lo_(lo), hi_(hi), team_(team),
      parallel_(team.sharesRows(n)), heap_(n > inPlace ? new double[n] : nullptr),
      w_(n > inPlace ? heap_.get() : local_)
{
    vectorExpActive(); // the exp kernel is chosen here, on the calling thread
}

// Each pass fills the buffer block by block and adds the elements up in
// index order, whichever thread filled them. On one thread the blocks are
// short enough for the processor to overlap one block's chain of additions
// with the next block's exps (64 values: 20% faster than 512).
template <class Fill>
double ExpWeights::sumPass(Fill const& fill)
{
    double const* const w = w_;
    team_.checkInterrupt();
    if (!parallel_) {
        double sum = 0.0;
        inPieces(n_, [&](std::size_t pieceBegin, std::size_t pieceEnd) {
            for (std::size_t begin = pieceBegin; begin < pieceEnd; begin += cacheBlock) {
                std::size_t const end = std::min(pieceEnd, begin + cacheBlock);
                fill(begin, end);
                sum = addedInOrder(sum, w, begin, end);
            }
        });
        return sum;
    }
    double total = 0.0;
    std::size_t const chunks = (n_ + parallelChunk - 1) / parallelChunk;
    auto const endOf = [&](std::size_t chunk) { return std::min(n_, (chunk + 1) * parallelChunk); };
    team_.run(
        chunks,
        [&](std::size_t chunk) { fill(chunk * parallelChunk, endOf(chunk)); },
        [&](std::size_t chunk) { total = addedInOrder(total, w, chunk * parallelChunk, endOf(chunk)); });
    return total;
}

template <class Fill, class Sums>
Sums ExpWeights::pass(Fill const& fill, Sums sums)
{
    team_.checkInterrupt();
    if (!parallel_) {
        // A copy that is neither returned nor shared, so that its sums stay
        // in registers across the exp calls.
        Sums local = sums;
        inPieces(n_, [&](std::size_t pieceBegin, std::size_t pieceEnd) {
            for (std::size_t begin = pieceBegin; begin < pieceEnd; begin += cacheBlock) {
                std::size_t const end = std::min(pieceEnd, begin + cacheBlock);
                fill(begin, end);
                for (std::size_t i = begin; i < end; ++i)
                    local.add(i);
            }
        });
        sums = local;
        return sums;
    }
    std::size_t const chunks = (n_ + parallelChunk - 1) / parallelChunk;
    auto const endOf = [&](std::size_t chunk) { return std::min(n_, (chunk + 1) * parallelChunk); };
    team_.run(
        chunks,
        [&](std::size_t chunk) { fill(chunk * parallelChunk, endOf(chunk)); },
        [&](std::size_t chunk) {
            for (std::size_t i = chunk * parallelChunk; i < endOf(chunk); ++i)
                sums.add(i);
        });
    return sums;
}

double ExpWeights::weightSum(double lambda)
{
    double const* const x = x_;
    double* const w = w_;
    if (n_ < shortRun)
        return fusedWeightSum(lambda, x, w, n_);
    // expArray returns the C library's exp of each argument, to the bit.
    return sumPass([x, w, lambda](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            w[i] = lambda * x[i];
        expArray(w + begin, w + begin, end - begin);
    });
}

bool ExpWeights::decidedByExtremes(double lambda, double& gap) const
{
    if (!(lo_ <= hi_))
        return false;
    // Rounding and exp are monotone, so no weight exceeds the one at the
    // extreme that lambda pulls toward.
    double const largest = expOf(lambda >= 0.0 ? lambda * hi_ : lambda * lo_);
    if (largest == std::numeric_limits<double>::infinity()) {
        gap = std::numeric_limits<double>::quiet_NaN(); // inf / inf in that weight's share
        return true;
    }
    // The sum of n weights each at most largest, in any order of rounding,
    // stays below twice n times it for any n a count can hold.
    if (2.0 * static_cast<double>(n_) * largest < vanishedWeightSum) {
        gap = std::numeric_limits<double>::infinity();
        return true;
    }
    return false;
}

double ExpWeights::meanGap(double lambda, double target)
{
    double const* const x = x_;
    double* const w = w_;
    // A product's +0.0 turns -0 into +0, as the matrix product does.
    if (n_ < shortRun) {
        // For a few values two fused loops, inline: no call, no block, and
        // no check of the extremes, whose own exp costs more than the pass
        // and which decides the same (a weight that overflows makes the mean
        // NaN, a sum that vanishes makes the gap +inf).
        double const total = fusedWeightSum(lambda, x, w, n_);
        if (total < vanishedWeightSum)
            return std::numeric_limits<double>::infinity();
        double mean = 0.0;
        for (std::size_t i = 0; i < n_; ++i)
            mean = mean + ((w[i] / total) * x[i] + 0.0);
        return std::fabs(mean - target);
    }
    double decided;
    if (decidedByExtremes(lambda, decided))
        return decided;
    double const total = weightSum(lambda);
    if (total < vanishedWeightSum)
        return std::numeric_limits<double>::infinity(); // the weights vanished: no fit at all
    // Each weight's share of the mean replaces the weight in the buffer.
    double const mean = sumPass([x, w, total](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            w[i] = (w[i] / total) * x[i] + 0.0;
    });
    return std::fabs(mean - target);
}

WeightSums ExpWeights::weightSums(double lambda, Centring const& centring)
{
    double const* const x = x_;
    double* const w = w_;
    FinalSums sums{x, w, centring, 0.0, CompensatedSum{}, 0.0, 0.0};
    if (n_ < shortRun) {
        for (std::size_t i = 0; i < n_; ++i) {
            w[i] = expOf(lambda * x[i]);
            sums.add(i);
        }
    } else {
        sums = pass(
            [x, w, lambda](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i)
                    w[i] = lambda * x[i];
                expArray(w + begin, w + begin, end - begin);
            },
            sums);
    }
    return {sums.total, sums.accurate.value(), sums.moment, sums.squares};
}

} // namespace qel
