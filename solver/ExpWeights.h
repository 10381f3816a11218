#pragma once

// The exponential weights of one set of values, evaluated again and again
// over one buffer: the solver's objective without a temporary per
// evaluation. Every result has the bits of the matrix operations it stands
// for (meanConstraintFxn, and the weight sum behind gamma), on any number
// of threads: the exps and the per-weight products are computed in chunks
// on several threads while this thread adds them up in index order.

#include "ChunkPipeline.h"
#include "RealMatrix.h"

#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

namespace qel {

class Centring;

// Weight sums below this count as underflowed: no usable weighting.
constexpr double vanishedWeightSum = 1e-10;

// The C library's exp itself, with no call of ours in between.
inline double (*const expOf)(double) = static_cast<double (*)(double)>(std::exp);

// Below this many values one thread is faster: starting the workers and
// handing out chunks costs more than the exps they would share.
constexpr std::size_t parallelThreshold = 16384;
constexpr std::size_t parallelChunk = 2048; // values per chunk of work

class ExpWeights {
public:
    // With threads > 1 and at least parallelThreshold values, the workers
    // start here and stop with this object.
    explicit ExpWeights(RealMatrix const& values, unsigned threads = 1);
    ~ExpWeights();
    ExpWeights(ExpWeights const&) = delete;
    ExpWeights& operator=(ExpWeights const&) = delete;

    // meanConstraintFxn(lambda, values, target), to the bit.
    double meanGap(double lambda, double target);

    // Stores w_i = exp(lambda * x_i) and returns their sum from +0.0 in
    // storage order: (lambda * values).fxn(exp).sum(), to the bit.
    double weightSum(double lambda);

    // Whether worker threads share the passes.
    bool isParallel() const { return pipeline_ != nullptr; }

    // After weightSum (meanGap leaves other numbers in the buffer): the sum
    // of the same weights to about an ulp.
    double accurateSum() const;

    // After weightSum: the weighted mean's distance from the target in the
    // centring's units, sum of (w_i / total) * d(x_i).
    double centredGap(double total, Centring const& centring) const;

private:
    double const* x_;       // the values, in storage order
    std::size_t n_;         // how many
    // The weights of the last pass: in place for a few values, which spares
    // a short call its only allocation.
    static constexpr std::size_t inPlace = 16;
    double local_[inPlace];
    std::vector<double> heap_;
    double* w_;
    std::unique_ptr<ChunkPipeline> pipeline_; // null: all on this thread

    template <class Fill>
    double pass(Fill const& fill); // fill(begin, end) writes w_[begin, end); returns their sum in index order

    std::size_t chunkCount() const { return (n_ + parallelChunk - 1) / parallelChunk; }
};

} // namespace qel
