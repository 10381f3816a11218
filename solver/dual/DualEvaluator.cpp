#include "DualEvaluator.h"

#include "CompensatedSum.h"
#include "DualSumKernels.h"
#include "Lanes.h"
#include "ThreadCount.h"
#include "VectorExp.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qel {

namespace {

// Where a face's prior is gathered, after its column's chunk: nothing
// (and no arithmetic on a null pointer) where the rows are the caller's.
double* priorBuffer(std::vector<double>& gather, std::size_t rows)
{
    return gather.empty() ? nullptr : gather.data() + rows;
}

constexpr double minusInfinity = -std::numeric_limits<double>::infinity();
constexpr double infinity = std::numeric_limits<double>::infinity();

// A chunk's scratch, rows x (features + 3) doubles, lives on the stack of
// the thread doing it: this many doubles at most.
constexpr std::size_t scratchDoubles = 16384;
constexpr std::size_t maxChunkRows = 2048;
// evaluateBlock's scratch: the chunk's rows as they fit scratchDoubles, and as
// many again for the weighted values of every feature: rows x (2 features +
// 2) doubles, below twice scratchDoubles since rows x (features + 3) fits it.
constexpr std::size_t blockScratch = 2 * scratchDoubles;

// Asks for values[0 .. count) in the cache ahead of their use: the next
// chunk of each column while this one is done, since the processor's own
// prefetcher stops at each page of a column and the chunk moves on to the
// next column within a few pages.
inline void prefetch(double const* values, std::size_t count)
{
#if defined(__GNUC__)
    constexpr std::size_t perLine = 8; // doubles in a 64-byte line
    for (std::size_t i = 0; i < count; i += perLine)
        __builtin_prefetch(values + i);
#else
    (void)values;
    (void)count;
#endif
}

// Where each sum lives in a block's partial sums.
struct Layout {
    std::size_t k; // features
    std::size_t shift() const { return 0; }
    std::size_t total() const { return 1; }
    std::size_t pull(std::size_t f) const { return 2 + f; }
    std::size_t push(std::size_t f) const { return 2 + k + f; }
    std::size_t pullSquares(std::size_t f) const { return 2 + 2 * k + f; }
    std::size_t moment(std::size_t f, std::size_t g) const // f <= g
    {
        return 2 + 3 * k + f * k - f * (f + 1) / 2 + g;
    }
    std::size_t compensated() const { return 2 + 3 * k; } // shift, total, pulls and pushes: accurate
    // A distance's sum of |term| last, where exp's sums keep their places;
    // it measures only the rounding of total, so it is summed plainly.
    std::size_t magnitude() const { return 2 + 3 * k + k * (k + 1) / 2; }
    std::size_t stride() const { return magnitude() + 1; }
    // What the blocks are sized by: the sums of exp's pass, the magnitude
    // apart (the blocks' rows, and so every bit of exp's sums, depend on it).
    std::size_t blockSums() const { return stride() - 1; }
};

// Scales a block's sums to a larger shift.
void rescale(double* partial, std::size_t stride, double from, double to)
{
    double const factor = std::exp(from - to);
    for (std::size_t j = 1; j < stride; ++j)
        partial[j] *= factor;
    partial[0] = to;
}

// The largest and least exponent mu * d(x) over values x in [least,
// largest], the least and largest of some rows: d never decreases with x
// and mu * d is monotone in d, so both are taken at the ends, with the
// kernels' arithmetic (Centring's) and with a zero as +0.0, as the extremes
// kernel gives it. -inf and +inf where no row has weight (least > largest)
// or the ends' exponents are NaN.
void exponentRange(Centring const& c, double mu, double least, double largest, double& top, double& lowest)
{
    top = minusInfinity;
    lowest = infinity;
    if (!(least <= largest))
        return;
    double const atLeast = mu * c(least);
    double const atLargest = mu * c(largest);
    double const high = (mu >= 0.0 ? atLargest : atLeast) + 0.0;
    double const low = (mu >= 0.0 ? atLeast : atLargest) + 0.0;
    if (high >= low) {
        top = high;
        lowest = low;
    }
}

} // namespace

double DualEvaluation::logNormaliser() const
{
    return shift + std::log(total);
}

double DualEvaluation::mean(std::size_t k) const
{
    return (pull[k] - push[k]) / total;
}

double DualEvaluation::covariance(std::size_t k, std::size_t l) const
{
    std::size_t const K = pull.size();
    return moments[k * K + l] / total - mean(k) * mean(l);
}

double DualEvaluation::pushSquares(std::size_t k) const
{
    std::size_t const K = pull.size();
    return moments[k * K + k] - pullSquares[k];
}

DualEvaluator::DualEvaluator(DualProblem const& problem, ThreadTeam& team, OneFeature oneFeature)
    : problem_(problem), team_(team), knownShift_(problem.cols == 1 && oneFeature == OneFeature::knownShift),
      least_(infinity), largest_(minusInfinity)
{
    std::size_t const k = problem.cols;
    Layout const layout{k};
    stride_ = layout.stride();
    std::size_t const fitting = scratchDoubles / (k + 3) / 16 * 16;
    chunkRows_ = std::clamp<std::size_t>(fitting, 16, maxChunkRows);
    // Where the features are many, a block of several chunks shares one set
    // of partial sums, so that the sums take a small part of the features'
    // size: blocks x stride <= rows x features / 16.
    std::size_t const perChunk = chunkRows_ * std::max<std::size_t>(k, 1); // no features: a chunk of rows
    std::size_t const chunksPerBlock = (layout.blockSums() * 16 + perChunk - 1) / perChunk;
    blockRows_ = chunkRows_ * std::max<std::size_t>(1, chunksPerBlock);
    blocks_ = (problem.rows + blockRows_ - 1) / blockRows_;
    partials_.reset(new double[blocks_ * stride_]); // at many features tens of megabytes: no fill
    lowest_.assign(blocks_, 0.0);
    parallel_ = team.sharesRows(problem.rows);
    vectorExpActive(); // the exp kernel is chosen here, on the calling thread
    sums_ = &detail::activeDualSums(); // and the sums' kernels
    for (Centring const& c : problem.centrings)
        centred_.push_back({c.target(), c.scaleA(), c.scaleB(), c.halved()});
    if (!knownShift_)
        return;
    // Each block's least and largest value among the rows with weight,
    // from which every pass knows its shift.
    valueRange_.assign(2 * blocks_, 0.0);
    forEachBlock([this](std::size_t block) {
        double least = infinity;
        double largest = minusInfinity;
        forChunks(block, [&](std::size_t begin, std::size_t m, double const* q, double* gather) {
            double top = minusInfinity;
            double lowest = infinity;
            sums_->extremes(inView(problem_.column(0), begin, m, gather), q, m, &top, &lowest);
            least = std::fmin(least, lowest);
            largest = std::fmax(largest, top);
        });
        valueRange_[2 * block] = least;
        valueRange_[2 * block + 1] = largest;
    });
    for (std::size_t b = 0; b < blocks_; ++b) {
        least_ = std::fmin(least_, valueRange_[2 * b]);
        largest_ = std::fmax(largest_, valueRange_[2 * b + 1]);
    }
}

template <class Work>
void DualEvaluator::forEachBlock(Work const& work)
{
    if (parallel_) {
        team_.forEach(blocks_, work);
        return;
    }
    for (std::size_t b = 0; b < blocks_; ++b) {
        if (b != 0)
            interruptPoint();
        work(b);
    }
}

template <class Body>
void DualEvaluator::forChunks(std::size_t block, Body const& body) const
{
    std::vector<double> gather(problem_.mapped() ? 2 * chunkRows_ : 0); // a face's column and prior, a chunk at a time
    std::size_t const blockBegin = block * blockRows_;
    std::size_t const blockEnd = std::min(problem_.rows, blockBegin + blockRows_);
    for (std::size_t begin = blockBegin; begin < blockEnd; begin += chunkRows_) {
        if (begin != blockBegin)
            interruptPoint(); // a block holds many chunks where the features are many
        std::size_t const m = std::min(blockEnd, begin + chunkRows_) - begin;
        body(begin, m, inView(problem_.prior, begin, m, priorBuffer(gather, chunkRows_)), gather.data());
    }
}

void DualEvaluator::evaluate(double const* mu, DualEvaluation& result, Sums sums)
{
    team_.checkInterrupt();
    bool const moments = sums == Sums::all;
    if (knownShift_) {
        double top = minusInfinity;
        double lowest = infinity;
        exponentRange(problem_.centrings[0], mu[0], least_, largest_, top, lowest);
        forEachBlock([this, mu, top](std::size_t block) { evaluateKnownShift(mu[0], top, block); });
    } else {
        forEachBlock([this, mu, moments](std::size_t block) { evaluateBlock(mu, block, moments); });
    }
    combine(result, moments);
}

void DualEvaluator::evaluate(double const* mu, RowDistance const& distance, DualEvaluation& result, Sums sums)
{
    team_.checkInterrupt();
    bool const moments = sums == Sums::all;
    forEachBlock([&](std::size_t block) { distanceBlock(mu, distance, block, moments); });
    combine(result, moments);
}

void DualEvaluator::combine(DualEvaluation& result, bool moments)
{
    std::size_t const k = problem_.cols;
    Layout const layout{k};
    double shift = minusInfinity;
    for (std::size_t b = 0; b < blocks_; ++b)
        shift = std::fmax(shift, partials_[b * stride_]);
    std::vector<CompensatedSum>& accurate = accurate_;
    accurate.assign(layout.compensated(), CompensatedSum());
    result.moments.assign(moments ? k * k : 0, 0.0);
    std::vector<double>& plain = plain_;
    plain.assign(stride_, 0.0);
    inPieces(blocks_, [&](std::size_t begin, std::size_t end) { // blocks of stride_ sums each
        for (std::size_t b = begin; b < end; ++b) {
            double const* partial = &partials_[b * stride_];
            if (partial[0] == minusInfinity)
                continue; // every weight of the block is 0
            double const factor = std::exp(partial[0] - shift);
            for (std::size_t j = 1; j < layout.compensated(); ++j)
                accurate[j].add(partial[j] * factor);
            for (std::size_t j = layout.compensated(); j < stride_; ++j)
                plain[j] += partial[j] * factor;
        }
    });
    result.shift = shift;
    result.lowest = std::numeric_limits<double>::infinity();
    for (double low : lowest_)
        result.lowest = std::fmin(result.lowest, low);
    result.total = accurate[layout.total()].value();
    result.magnitude = plain[layout.magnitude()];
    result.pull.resize(k);
    result.push.resize(k);
    result.pullSquares.resize(k == 1 ? 1 : 0);
    if (k == 1)
        result.pullSquares[0] = accurate[layout.pullSquares(0)].value();
    for (std::size_t f = 0; f < k; ++f) {
        result.pull[f] = accurate[layout.pull(f)].value();
        result.push[f] = accurate[layout.push(f)].value();
        for (std::size_t g = f; moments && g < k; ++g) {
            double const m = plain[layout.moment(f, g)];
            result.moments[f * k + g] = m;
            result.moments[g * k + f] = m;
        }
    }
}

double const* DualEvaluator::inView(double const* values, std::size_t begin, std::size_t m, double* buffer) const
{
    if (values == nullptr || !problem_.mapped())
        return values == nullptr ? nullptr : values + begin;
    for (std::size_t i = 0; i < m; ++i)
        buffer[i] = values[problem_.rowMap[begin + i]];
    return buffer;
}

void DualEvaluator::exponents(double const* mu, std::size_t begin, std::size_t m, double const* q, double* exponent,
                              double* d, double* gather, double* top, double* lowest) const
{
    DualProblem const& problem = problem_;
    std::size_t const ahead = std::min(problem.rows, begin + m + chunkRows_) - std::min(problem.rows, begin + m);
    for (std::size_t f = 0; f < problem.cols; ++f) {
        double const* const column = inView(problem.column(f), begin, m, gather);
        if (!problem.mapped())
            prefetch(column + m, ahead);
        if (top != nullptr && f + 1 == problem.cols)
            sums_->lastTerms(column, centred_[f], mu[f], f == 0, m, d + f * chunkRows_, exponent, q, top, lowest);
        else
            problem.centrings[f].addTerms(column, d + f * chunkRows_, mu[f], exponent, f == 0, m);
    }
}

void DualEvaluator::evaluateBlock(double const* mu, std::size_t block, bool moments)
{
    DualProblem const& problem = problem_;
    std::size_t const k = problem.cols;
    Layout const layout{k};
    double* const partial = &partials_[block * stride_];
    std::fill(partial, partial + stride_, 0.0);
    partial[layout.shift()] = minusInfinity;
    double lowest = std::numeric_limits<double>::infinity();
    detail::DualSumKernels const& sums = *sums_;
    bool const atOrigin = std::all_of(mu, mu + k, [](double v) { return v == 0.0; }); // the start of a solve

    std::size_t const rows = chunkRows_;
    std::size_t const needed = rows * (2 * k + 2);
    double onStack[blockScratch];
    std::vector<double> onHeap(needed > blockScratch ? needed : 0); // only for thousands of features
    double* const scratch = needed > blockScratch ? onHeap.data() : onStack;
    double* const exponent = scratch;            // mu . d_i
    double* const d = scratch + rows;            // d_ik at d[f * rows + i]
    double* const weight = scratch + rows * (k + 1);
    double* const weighted = scratch + rows * (k + 2); // weight_i d_if at weighted[f * rows + i]
    forChunks(block, [&](std::size_t begin, std::size_t m, double const* q, double* gather) {
        // The exponents, and the largest and least of them among the rows
        // that can carry weight.
        double top = minusInfinity;
        double least = std::numeric_limits<double>::infinity();
        exponents(mu, begin, m, q, exponent, d, gather, &top, &least);
        lowest = std::fmin(lowest, least);
        if (top == minusInfinity)
            return;
        if (top > partial[layout.shift()]) {
            if (partial[layout.shift()] != minusInfinity)
                rescale(partial, stride_, partial[layout.shift()], top);
            partial[layout.shift()] = top;
        }
        double const shift = partial[layout.shift()];
        if (atOrigin) {
            // Every exponent and the shift are zeros, whose exp is 1 exactly.
            std::fill(weight, weight + m, 1.0);
        } else {
            // Arguments far below the largest give weights that count as 0;
            // they are clamped first so the vector exp keeps its fast path.
            expArrayShifted(exponent, shift, -cutoff, weight, m);
        }
        if (k <= 2) {
            // Few features: every sum in one sweep (the moments cost little).
            sums.smallSums(exponent, q, shift, -cutoff, m, weight, d, rows, k, &partial[layout.total()],
                           &partial[layout.pull(0)], &partial[layout.push(0)],
                           k == 1 ? &partial[layout.pullSquares(0)] : nullptr, &partial[layout.moment(0, 0)]);
            return;
        }
        sums.weighTotal(exponent, q, shift, -cutoff, m, weight, weight, &partial[layout.total()]);
        // Every feature's weighted values are kept where the moments follow,
        // for their tiles of several features at once.
        for (std::size_t f = 0; f < k; ++f)
            sums.featureSums(weight, d + f * rows, m, weighted + (moments ? f * rows : 0), &partial[layout.pull(f)],
                             &partial[layout.push(f)], nullptr);
        if (moments)
            sums.momentTriangle(weighted, d, rows, k, m, &partial[layout.moment(0, 0)]);
    });
    lowest_[block] = lowest;
}

void DualEvaluator::distanceBlock(double const* mu, RowDistance const& distance, std::size_t block, bool moments)
{
    std::size_t const k = problem_.cols;
    Layout const layout{k};
    double* const partial = &partials_[block * stride_];
    std::fill(partial, partial + stride_, 0.0); // shift 0: the rows are not shifted
    lowest_[block] = 0.0;
    detail::DualSumKernels const& sums = *sums_;
    std::size_t const rows = chunkRows_;
    // rows x (2 features + 4): below blockScratch as evaluateBlock's is.
    std::size_t const needed = rows * (2 * k + 4);
    double onStack[blockScratch];
    std::vector<double> onHeap(needed > blockScratch ? needed : 0); // only for thousands of features
    double* const scratch = needed > blockScratch ? onHeap.data() : onStack;
    double* const exponent = scratch;
    double* const d = scratch + rows; // d_ik at d[f * rows + i]
    double* const weight = scratch + rows * (k + 1);
    double* const slope = scratch + rows * (k + 2);
    double* const term = scratch + rows * (k + 3);
    double* const sloped = scratch + rows * (k + 4); // slope_i d_if at sloped[f * rows + i]
    forChunks(block, [&](std::size_t begin, std::size_t m, double const* q, double* gather) {
        if (k == 0)
            std::fill(exponent, exponent + m, 0.0);
        exponents(mu, begin, m, q, exponent, d, gather);
        distance.weigh(begin, m, q, exponent, weight, slope, term);
        sums.weightSum(term, m, &partial[layout.total()]);
        partial[layout.magnitude()] += lanes::laneSum(m, [term](std::size_t i) { return std::fabs(term[i]); });
        for (std::size_t f = 0; f < k; ++f)
            sums.slopedFeatureSums(weight, slope, d + f * rows, m, sloped + (moments ? f * rows : 0),
                                   &partial[layout.pull(f)], &partial[layout.push(f)]);
        if (moments)
            sums.momentTriangle(sloped, d, rows, k, m, &partial[layout.moment(0, 0)]);
    });
}

void DualEvaluator::forEachChunk(double const* mu, ChunkVisitor const& visit)
{
    team_.checkInterrupt();
    std::size_t const k = problem_.cols;
    std::size_t const rows = chunkRows_;
    forEachBlock([&](std::size_t block) {
        std::size_t const needed = rows * (k + 1);
        double onStack[scratchDoubles];
        std::vector<double> onHeap(needed > scratchDoubles ? needed : 0);
        double* const exponent = needed > scratchDoubles ? onHeap.data() : onStack;
        forChunks(block, [&](std::size_t begin, std::size_t m, double const* q, double* gather) {
            if (k == 0)
                std::fill(exponent, exponent + m, 0.0);
            exponents(mu, begin, m, q, exponent, exponent + rows, gather);
            visit.visit(block, begin, m, q, exponent, exponent + rows, rows);
        });
    });
}

void DualEvaluator::evaluateKnownShift(double mu, double shift, std::size_t block)
{
    DualProblem const& problem = problem_;
    Layout const layout{1};
    double* const partial = &partials_[block * stride_];
    std::fill(partial, partial + stride_, 0.0);
    partial[layout.shift()] = minusInfinity;
    double top = minusInfinity;
    exponentRange(problem.centrings[0], mu, valueRange_[2 * block], valueRange_[2 * block + 1], top,
                  lowest_[block]);
    if (!(top - shift > -cutoff))
        return; // no row of the block counts
    partial[layout.shift()] = shift;
    forChunks(block, [&](std::size_t begin, std::size_t m, double const* q, double* gather) {
        std::size_t const next = std::min(problem.rows, begin + m);
        if (!problem.mapped())
            prefetch(problem.column(0) + next, std::min(problem.rows, next + chunkRows_) - next);
        sums_->oneFeatureSums(inView(problem.column(0), begin, m, gather), q, centred_[0], mu, shift, -cutoff, m,
                              &partial[layout.total()], &partial[layout.pull(0)], &partial[layout.push(0)],
                              &partial[layout.pullSquares(0)], &partial[layout.moment(0, 0)]);
    });
}

double DualEvaluator::weights(double const* mu, DualEvaluation const& at, double* out)
{
    std::vector<double> squares(blocks_, 0.0);
    forEachBlock([&](std::size_t block) { squares[block] = weightBlock(mu, at, block, out); });
    double sum = 0.0;
    for (double s : squares)
        sum += s;
    return sum;
}

double DualEvaluator::weightBlock(double const* mu, DualEvaluation const& at, std::size_t block,
                                  double* out) const
{
    DualProblem const& problem = problem_;
    std::size_t const k = problem.cols;
    std::size_t const rows = chunkRows_;
    std::size_t const needed = rows * (k + 1);
    double onStack[scratchDoubles];
    std::vector<double> onHeap(needed > scratchDoubles ? needed : 0);
    double* const scratch = needed > scratchDoubles ? onHeap.data() : onStack;
    double const shift = at.shift;
    double const total = at.total;
    double squares = 0.0;
    forChunks(block, [&](std::size_t begin, std::size_t m, double const* q, double* gather) {
        if (knownShift_) {
            sums_->oneFeatureWeights(inView(problem.column(0), begin, m, gather), q, centred_[0], mu[0], shift,
                                     -cutoff, total, m, out + begin, &squares);
            return;
        }
        double* const exponent = scratch;
        exponents(mu, begin, m, q, exponent, scratch + rows, gather);
        double* const p = out + begin;
        expArrayShifted(exponent, shift, -cutoff, p, m);
        sums_->normalise(exponent, q, shift, -cutoff, total, m, p, &squares);
    });
    return squares;
}

} // namespace qel
