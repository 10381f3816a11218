#include "ExpWeights.h"

#include "CompensatedSum.h"
#include "MeanRoot.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qel {

namespace {

constexpr double vanishedWeightSum = 1e-10; // weight sums below this count as underflowed

// The C library's exp itself, with no call of ours in between.
double (*const expOf)(double) = static_cast<double (*)(double)>(std::exp);

} // namespace

ExpWeights::ExpWeights(RealMatrix const& values, unsigned threads)
    : x_(values.data()), n_(values.elementCount()), w_(n_)
{
    if (threads > 1 && n_ >= parallelThreshold)
        pipeline_ = std::make_unique<ChunkPipeline>(threads, chunkCount());
}

ExpWeights::~ExpWeights() = default;

// Each pass does the same operation on each element, and its sum adds the
// elements in index order, whichever thread computed them.
template <class Each>
double ExpWeights::pass(Each const& each)
{
    double* const w = w_.data();
    double total = 0.0;
    if (!pipeline_) {
        for (std::size_t i = 0; i < n_; ++i) {
            w[i] = each(i);
            total = total + w[i];
        }
        return total;
    }
    auto const end = [&](std::size_t chunk) { return std::min(n_, (chunk + 1) * parallelChunk); };
    pipeline_->run(
        chunkCount(),
        [&](std::size_t chunk) {
            for (std::size_t i = chunk * parallelChunk; i < end(chunk); ++i)
                w[i] = each(i);
        },
        [&](std::size_t chunk) {
            for (std::size_t i = chunk * parallelChunk; i < end(chunk); ++i)
                total = total + w[i];
        });
    return total;
}

double ExpWeights::weightSum(double lambda)
{
    double const* const x = x_;
    return pass([x, lambda](std::size_t i) { return expOf(lambda * x[i]); });
}

double ExpWeights::meanGap(double lambda, double target)
{
    double const total = weightSum(lambda);
    if (total < vanishedWeightSum)
        return std::numeric_limits<double>::infinity(); // the weights vanished: no fit at all
    double const* const x = x_;
    double const* const w = w_.data();
    // Each weight's share of the mean replaces the weight in the buffer; a
    // product's +0.0 turns -0 into +0, as the matrix product does.
    double const mean = pass([x, w, total](std::size_t i) { return (w[i] / total) * x[i] + 0.0; });
    return std::fabs(mean - target);
}

double ExpWeights::accurateSum() const
{
    CompensatedSum total;
    for (double w : w_)
        total.add(w);
    return total.value();
}

double ExpWeights::centredGap(double total, Centring const& centring) const
{
    double const* const w = w_.data();
    double gap = 0.0;
    for (std::size_t i = 0; i < n_; ++i)
        gap = gap + (w[i] / total) * centring(x_[i]);
    return gap;
}

} // namespace qel
