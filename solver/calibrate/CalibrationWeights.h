#pragma once

// The weights of a calibration at lambda, on the shared row pass
// (DualEvaluator::forEachChunk): w_i = d_i g_i written for each unit (0
// where the design weight is not positive), and what they are: the totals
// they meet, their sum and sum of squares, and the counts and range of g,
// each block's partials combined in block order.

#include "CalibrationRows.h"
#include "CompensatedSum.h"
#include "DistanceWeighing.h"
#include "DualEvaluator.h"
#include "Lanes.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace qel::calibrate {

struct WeightSummary {
    std::vector<double> totals;
    double sum = 0.0;
    double squares = 0.0;
    double gLow = distance::inf;
    double gHigh = -distance::inf;
    std::size_t units = 0; // with design weight
    std::size_t atLower = 0;
    std::size_t atUpper = 0;
    std::size_t negative = 0;
    std::size_t zeros = 0;
};

namespace detail {

// Per block: the totals, sum, squares, then (exact in double) the counts,
// and the range of g apart, since sums cannot carry it.
template <class D>
class WeightWriter final : public ChunkVisitor {
public:
    WeightWriter(CalibrationRows const& rows, std::size_t blocks, double* weights)
        : rows_(rows), K_(rows.cols()), partials_(blocks * stride(), 0.0), lows_(blocks, distance::inf),
          highs_(blocks, -distance::inf), weights_(weights)
    {
    }

    std::size_t stride() const { return K_ + 7; }

    void visit(std::size_t block, std::size_t begin, std::size_t m, double const* design, double* u,
               double const* x, std::size_t columnStride) const override
    {
        scaleExponents(rows_, begin, m, u);
        double* const partial = &partials_[block * stride()];
        double* const w = weights_ + begin;
        bool const bounded = rows_.bounds != nullptr;
        for (std::size_t i = 0; i < m; ++i) {
            std::size_t const r = begin + i;
            double const d = design[i];
            if (!(d > 0.0)) {
                w[i] = 0.0;
                continue;
            }
            double const L = rows_.lower(r), U = rows_.upper(r);
            double const g = D::g(u[i], L, U);
            w[i] = d * g;
            partial[K_ + 2] += 1.0;
            partial[K_ + 3] += bounded && g == L ? 1.0 : 0.0;
            partial[K_ + 4] += bounded && g == U ? 1.0 : 0.0;
            partial[K_ + 5] += w[i] < 0.0 ? 1.0 : 0.0;
            partial[K_ + 6] += w[i] == 0.0 ? 1.0 : 0.0;
            lows_[block] = std::fmin(lows_[block], g);
            highs_[block] = std::fmax(highs_[block], g);
        }
        for (std::size_t k = 0; k < K_; ++k) {
            double const* const xk = x + k * columnStride;
            partial[k] += lanes::laneSum(m, [&](std::size_t i) { return w[i] * xk[i]; });
        }
        partial[K_] += lanes::laneSum(m, [&](std::size_t i) { return w[i]; });
        partial[K_ + 1] += lanes::laneSum(m, [&](std::size_t i) { return w[i] * w[i]; });
    }

    WeightSummary summary() const
    {
        std::size_t const blocks = lows_.size();
        std::vector<CompensatedSum> sums(stride());
        for (std::size_t b = 0; b < blocks; ++b)
            for (std::size_t j = 0; j < stride(); ++j)
                sums[j].add(partials_[b * stride() + j]);
        WeightSummary out;
        for (std::size_t k = 0; k < K_; ++k)
            out.totals.push_back(sums[k].value());
        out.sum = sums[K_].value();
        out.squares = sums[K_ + 1].value();
        out.units = static_cast<std::size_t>(sums[K_ + 2].value());
        out.atLower = static_cast<std::size_t>(sums[K_ + 3].value());
        out.atUpper = static_cast<std::size_t>(sums[K_ + 4].value());
        out.negative = static_cast<std::size_t>(sums[K_ + 5].value());
        out.zeros = static_cast<std::size_t>(sums[K_ + 6].value());
        for (std::size_t b = 0; b < blocks; ++b) {
            out.gLow = std::fmin(out.gLow, lows_[b]);
            out.gHigh = std::fmax(out.gHigh, highs_[b]);
        }
        return out;
    }

private:
    CalibrationRows const& rows_;
    std::size_t K_;
    // Each block's own, written by the one thread that does the block.
    mutable std::vector<double> partials_;
    mutable std::vector<double> lows_;
    mutable std::vector<double> highs_;
    double* weights_;
};

} // namespace detail

// The weights at lambda (in the columns' units) into weights[0 .. rows),
// over the rows' evaluator.
template <class D>
WeightSummary writeWeights(CalibrationRows const& rows, DualEvaluator& pass, double const* lambda, double* weights)
{
    detail::WeightWriter<D> const writer(rows, pass.blocks(), weights);
    pass.forEachChunk(lambda, writer);
    return writer.summary();
}

} // namespace qel::calibrate
