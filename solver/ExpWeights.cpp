#include "ExpWeights.h"

#include "CompensatedSum.h"
#include "MeanRoot.h"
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

} // namespace

ExpWeights::ExpWeights(RealMatrix const& values, unsigned threads)
    : x_(values.data()), n_(values.elementCount()), heap_(n_ > inPlace ? n_ : 0),
      w_(n_ > inPlace ? heap_.data() : local_)
{
    if (threads > 1 && n_ >= parallelThreshold)
        pipeline_ = std::make_unique<ChunkPipeline>(threads, chunkCount());
}

ExpWeights::~ExpWeights() = default;

// Each pass fills the buffer block by block and adds the elements up in
// index order, whichever thread filled them. On one thread the blocks are
// short enough for the processor to overlap one block's chain of additions
// with the next block's exps (64 values: 20% faster than 512).
template <class Fill>
double ExpWeights::pass(Fill const& fill)
{
    double const* const w = w_;
    double total = 0.0;
    if (!pipeline_) {
        for (std::size_t begin = 0; begin < n_; begin += cacheBlock) {
            std::size_t const end = std::min(n_, begin + cacheBlock);
            fill(begin, end);
            for (std::size_t i = begin; i < end; ++i)
                total = total + w[i];
        }
        return total;
    }
    auto const endOf = [&](std::size_t chunk) { return std::min(n_, (chunk + 1) * parallelChunk); };
    pipeline_->run(
        chunkCount(),
        [&](std::size_t chunk) { fill(chunk * parallelChunk, endOf(chunk)); },
        [&](std::size_t chunk) {
            for (std::size_t i = chunk * parallelChunk; i < endOf(chunk); ++i)
                total = total + w[i];
        });
    return total;
}

double ExpWeights::weightSum(double lambda)
{
    double const* const x = x_;
    double* const w = w_;
    if (n_ < shortRun)
        return fusedWeightSum(lambda, x, w, n_);
    // expArray returns the C library's exp of each argument, to the bit.
    return pass([x, w, lambda](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            w[i] = lambda * x[i];
        expArray(w + begin, w + begin, end - begin);
    });
}

double ExpWeights::meanGap(double lambda, double target)
{
    double const total = n_ < shortRun ? fusedWeightSum(lambda, x_, w_, n_) : weightSum(lambda);
    if (total < vanishedWeightSum)
        return std::numeric_limits<double>::infinity(); // the weights vanished: no fit at all
    double const* const x = x_;
    double* const w = w_;
    // A product's +0.0 turns -0 into +0, as the matrix product does.
    if (n_ < shortRun) {
        double mean = 0.0;
        for (std::size_t i = 0; i < n_; ++i)
            mean = mean + ((w[i] / total) * x[i] + 0.0);
        return std::fabs(mean - target);
    }
    // Each weight's share of the mean replaces the weight in the buffer.
    double const mean = pass([x, w, total](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            w[i] = (w[i] / total) * x[i] + 0.0;
    });
    return std::fabs(mean - target);
}

double ExpWeights::accurateSum() const
{
    CompensatedSum total;
    for (std::size_t i = 0; i < n_; ++i)
        total.add(w_[i]);
    return total.value();
}

double ExpWeights::centredGap(double total, Centring const& centring) const
{
    double const* const w = w_;
    double gap = 0.0;
    for (std::size_t i = 0; i < n_; ++i)
        gap = gap + (w[i] / total) * centring(x_[i]);
    return gap;
}

} // namespace qel
