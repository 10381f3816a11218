#pragma once

// The one pass over the rows of a DualProblem at mu, for every distance:
// maxentWeights' exp and calibration's distances alike. Of exp, the shifted
// normaliser, and the weighted sums behind the gradient (the weighted mean
// of d, about the target) and the Hessian (the weighted second moments of d,
// whose centred form is the weighted covariance); of a RowDistance, the sum
// of its dual terms, the first sums of its weights and the moments of its
// slope weights. The pass runs in chunks of rows on a ThreadTeam, and the
// chunks are combined in chunk order, so no bit depends on the thread
// count. Exp's chunks take the vector exp, each less its own largest
// exponent (or, for one feature where its creator asks, the largest of all
// rows, known before the pass), so no weight overflows.

#include "CompensatedSum.h"
#include "DualProblem.h"
#include "DualSumKernels.h"
#include "ThreadTeam.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace qel {

// A distance as the pass weighs it, a chunk of rows at a time: from the
// exponents u_i = mu . d_i of the rows in view [begin, begin + m), and
// their prior weights q in view (null: uniform), the weights w_i that the
// first sums (pull, push) take, the slope weights s_i that the moments
// take, and the dual's terms, added into total and, as |term|, into
// magnitude. It may change u in place. A row without prior weight must get
// w = s = term = 0. Its rows are not shifted: exp's own pass (the
// evaluator's other evaluate) is the one whose terms scale as e^-s when u
// does by -s, so that each chunk may be taken less its largest exponent.
class RowDistance {
public:
    virtual void weigh(std::size_t begin, std::size_t m, double const* q, double* u, double* w, double* s,
                       double* term) const = 0;

protected:
    ~RowDistance() = default;
};

// A pass of the caller's own over the rows, on the evaluator's chunks and
// threads: visit is called for each chunk of each block (the chunks of a
// block in order, on one thread), with the chunk's rows in view [begin,
// begin + m), their prior weights in view q (null: uniform), their
// exponents mu . d_i in u (which it may change) and their centred values,
// feature f's at d + f * stride.
class ChunkVisitor {
public:
    virtual void visit(std::size_t block, std::size_t begin, std::size_t m, double const* q, double* u,
                       double const* d, std::size_t stride) const = 0;

protected:
    ~ChunkVisitor() = default;
};

// The sums at one mu, each over w_i = q_i exp(mu . d_i - shift); or, of a
// RowDistance, over its weights (shift 0), with total the sum of its terms.
struct DualEvaluation {
    double shift = 0.0;           // the largest exponent, -inf when every weight is 0
    double lowest = 0.0;          // the least exponent of a row that can carry weight
    double total = 0.0;           // sum of w_i
    std::vector<double> pull;     // per feature: sum over d > 0 of w d
    std::vector<double> push;     // per feature: sum over d < 0 of w |d|
    std::vector<double> pullSquares; // with one feature only (else empty): sum over d > 0 of w d^2
    std::vector<double> moments;  // K x K, row-major, symmetric: sum of w d_k d_l (a distance's: s d_k d_l)
    double magnitude = 0.0;       // a distance's: sum of |term|, what rounding of total is measured by

    double logNormaliser() const;        // log sum of q_i exp(mu . d_i)
    double mean(std::size_t k) const;    // sum of p_i d_ik, the gradient
    double covariance(std::size_t k, std::size_t l) const; // the Hessian
    double pushSquares(std::size_t k) const; // sum over d < 0 of w d^2, with one feature only
};

class DualEvaluator {
public:
    // How a pass over the rows of a single feature runs. shiftPerChunk: as
    // over several features, each chunk shifted by its own largest exponent,
    // found in a sweep before its exps and one more for its sums. knownShift:
    // one sweep per chunk with the exp inline, every chunk shifted by the
    // largest exponent of all rows, which is known beforehand: d(x) and
    // mu * d are monotone in x (each step a correctly rounded operation with
    // one operand fixed), so it is mu * d at the least or largest value of
    // the rows with weight, found once by the constructor. The two meet the
    // same contract, with bits of their own.
    enum class OneFeature { shiftPerChunk, knownShift };

    // The problem and the team must outlive the evaluator.
    DualEvaluator(DualProblem const& problem, ThreadTeam& team, OneFeature oneFeature = OneFeature::shiftPerChunk);

    // Which sums a pass forms: all, or all but the K x K moments (what a
    // line search's trial needs, at a fraction of the cost for many
    // features; result.moments is then left empty).
    enum class Sums { all, withoutMoments };

    // The sums at mu (problem.cols of them), into result.
    void evaluate(double const* mu, DualEvaluation& result, Sums sums = Sums::all);

    // The sums of a distance at mu, into result: as above, with the
    // distance's weights for w, its slope weights in the moments and its
    // terms' sum for total. No row is shifted, so shift and lowest are 0.
    void evaluate(double const* mu, RowDistance const& distance, DualEvaluation& result, Sums sums = Sums::all);

    // visit for every chunk at mu, the blocks shared by the team.
    void forEachChunk(double const* mu, ChunkVisitor const& visit);
    // The blocks that forEachChunk numbers, fixed by the rows and features.
    std::size_t blocks() const { return blocks_; }

    // The weights p_i = w_i / total at the mu that gave at, into out[0 ..
    // rows): exactly 0 where w_i counts as 0. Returns sum of p_i^2, added
    // in a fixed order.
    double weights(double const* mu, DualEvaluation const& at, double* out);

    // Weights below exp(-cutoff) times the largest count as 0: n of them
    // add less than one part in 1e200.
    static constexpr double cutoff = 500.0;

private:
    DualProblem const& problem_;
    ThreadTeam& team_;
    // A block of rows is one piece of work with one set of partial sums; it
    // is done a chunk of rows at a time, within the scratch of its thread.
    // Both sizes are fixed by the feature count alone.
    std::size_t chunkRows_;
    std::size_t blockRows_;
    std::size_t blocks_;
    std::size_t stride_;           // doubles per block's partial sums
    std::unique_ptr<double[]> partials_; // blocks_ x stride_, each block's set by its pass before it is read
    std::vector<double> lowest_;   // each block's least exponent
    bool parallel_;                // whether the team shares the blocks
    std::vector<CompensatedSum> accurate_; // the blocks' sums combined
    std::vector<double> plain_;
    detail::DualSumKernels const* sums_; // the chunks' sums, in AVX2 where the processor has it
    std::vector<detail::CentredColumn> centred_; // the features' centrings, as the kernels take them
    bool knownShift_;              // one feature, in one sweep per chunk with the shift known
    std::vector<double> valueRange_; // then each block's least and largest value with weight, by pairs
    double least_;                 // and those of all blocks (+inf and -inf where no row has weight)
    double largest_;

    template <class Work>
    void forEachBlock(Work const& work);
    // body(begin, m, q, gather) for each chunk of the block in order: its
    // rows in view from begin, their prior in view q, and gather, the
    // scratch where a face's column is read (inView's buffer).
    template <class Body>
    void forChunks(std::size_t block, Body const& body) const;
    // The blocks' sums in block order, each scaled to the largest shift, into result.
    void combine(DualEvaluation& result, bool moments);
    void evaluateBlock(double const* mu, std::size_t block, bool moments);
    void distanceBlock(double const* mu, RowDistance const& distance, std::size_t block, bool moments);
    // The block's sums shifted by shift, the largest exponent of all rows.
    void evaluateKnownShift(double mu, double shift, std::size_t block);
    double weightBlock(double const* mu, DualEvaluation const& at, std::size_t block, double* out) const;
    // The m values of the rows in view from begin, of one of the caller's
    // columns or its prior (null stays null), where a kernel reads them: in
    // place, or through a face's row map into buffer.
    double const* inView(double const* values, std::size_t begin, std::size_t m, double* buffer) const;
    // mu . d_i for the m rows from begin (of prior q in view) into exponent, d_ik into
    // d[k * chunkRows_ + i], a face's columns gathered in gather; unless top is null,
    // the extremes of the exponents over the rows that carry weight too.
    void exponents(double const* mu, std::size_t begin, std::size_t m, double const* q, double* exponent,
                   double* d, double* gather, double* top = nullptr, double* lowest = nullptr) const;
};

} // namespace qel
