#pragma once

// The problem under every solve: rows f_i of K features with prior weights
// q_i, and a target t. The weighting p_i = q_i exp(lambda . f_i) / Z that
// meets the target is the minimum of the dual log Z(lambda) - lambda . t.
// The features are read where the caller keeps them, column by column
// (MATLAB's order); each is seen through its own Centring, so the solver
// works in mu = lambda scaled per feature, on d_ik in [-1, 1].

#include "Centring.h"
#include "ThreadTeam.h"

#include <cstddef>
#include <vector>

namespace qel {

// Whether a row of prior weight q (null: the uniform prior) takes part:
// the one test of every pass, the kernels' included.
inline bool carriesWeight(double const* prior, std::size_t row)
{
    return prior == nullptr || prior[row] > 0.0;
}

// The one view of the problem: the caller's arrays, read where they are,
// through a row map when the rows are a face's (so a face copies neither the
// features nor the prior), and the features that are constrained, each
// through its centring.
struct DualProblem {
    double const* features = nullptr; // the caller's, column c at features + c * stride()
    std::size_t rows = 0;             // rows in view: the caller's, or the row map's
    std::size_t cols = 0;
    double const* prior = nullptr;    // the caller's weights by the caller's row, or null for uniform
    std::vector<Centring> centrings;  // one per feature, each about its target
    // Which columns of the caller's array the features are, when only some
    // of them are: feature f is column columns[f]. Empty: the first cols.
    std::vector<std::size_t> columns;
    // The caller's row of each row in view, in order; empty: the first rows.
    std::vector<std::size_t> rowMap;
    std::size_t callerRows = 0;       // the caller's row count, where rowMap is not empty

    bool mapped() const { return !rowMap.empty(); }
    std::size_t stride() const { return mapped() ? callerRows : rows; }
    std::size_t row(std::size_t i) const { return mapped() ? rowMap[i] : i; }
    // Feature f's column in the caller's array, indexed by the caller's row.
    double const* column(std::size_t f) const
    {
        return features + (columns.empty() ? f : columns[f]) * stride();
    }
    double feature(std::size_t i, std::size_t k) const { return column(k)[row(i)]; }
    double priorOf(std::size_t i) const { return prior == nullptr ? 1.0 : prior[row(i)]; }
    bool carries(std::size_t i) const { return carriesWeight(prior, row(i)); }

    // The rows in view that carry weight and keep(i), as a view of their own.
    template <class Keep>
    DualProblem subset(Keep const& keep) const
    {
        DualProblem face = *this;
        face.rowMap.clear();
        inPieces(rows, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                if (carries(i) && keep(i))
                    face.rowMap.push_back(row(i));
        });
        face.callerRows = stride();
        face.rows = face.rowMap.size();
        return face;
    }
};

} // namespace qel
