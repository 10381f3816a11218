#pragma once

// The problem under every solve: rows f_i of K features with prior weights
// q_i, and a target t. The weighting p_i = q_i exp(lambda . f_i) / Z that
// meets the target is the minimum of the dual log Z(lambda) - lambda . t.
// The features are read where the caller keeps them, column by column
// (MATLAB's order); each is seen through its own Centring, so the solver
// works in mu = lambda scaled per feature, on d_ik in [-1, 1].

#include "Centring.h"

#include <cstddef>
#include <vector>

namespace qel {

struct DualProblem {
    double const* features = nullptr; // rows x cols, column k at features + k * rows
    std::size_t rows = 0;
    std::size_t cols = 0;
    double const* prior = nullptr;    // rows nonnegative weights, or null for uniform
    std::vector<Centring> centrings;  // one per feature, each about its target
    // Which columns of the caller's array the features are, when only some
    // of them are: feature f is column columns[f]. Empty: the first cols.
    std::vector<std::size_t> columns;

    double const* column(std::size_t f) const
    {
        return features + (columns.empty() ? f : columns[f]) * rows;
    }
    double feature(std::size_t i, std::size_t k) const { return column(k)[i]; }
};

} // namespace qel
