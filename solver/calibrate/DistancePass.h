#pragma once

// The dual of calibration under a distance D at lambda (in the columns'
// units), in one pass over the rows: its value sum_i d_i / q_i rho(u_i),
// the totals the weights meet, sum_i w_i x_i, and the generalised Hessian
// sum_i d_i q_i F'(u_i) x_i x_i^T, u_i = q_i x_i . lambda. Rows without
// design weight take no part. Each chunk's columns are gathered into its
// slot of scratch, made for the team with at least rows.cols() * chunkRows
// doubles a slot.

#include "CalibrationRows.h"
#include "ChunkPasses.h"
#include "ChunkScratch.h"
#include "Lanes.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace qel::calibrate {

struct DualSums {
    double value = 0.0;          // sum d/q rho(u)
    double magnitude = 0.0;      // sum |d/q rho(u)|, what rounding of value is measured by
    std::vector<double> totals;  // K: sum w x
    std::vector<double> hessian; // K x K, row-major, symmetric (one triangle summed, mirrored); empty unless asked
};

// The chunk's rows [begin, end) of every column, in its units, into xt
// (column k at xt + k * chunkRows), and in the same sweeps u_i = q_i x_i .
// lambda into u, the columns added in order.
inline void columnsAndExponents(CalibrationRows const& rows, double const* lambda, std::size_t begin,
                                std::size_t end, double* xt, double* u)
{
    std::size_t const m = end - begin;
    if (rows.cols() == 0)
        for (std::size_t i = 0; i < m; ++i)
            u[i] = 0.0;
    for (std::size_t k = 0; k < rows.cols(); ++k)
        rows.centrings[k].addTerms(rows.features + rows.columns[k] * rows.rows + begin, xt + k * chunkRows,
                                   lambda[k], u, k == 0, m);
    if (rows.scale != nullptr)
        for (std::size_t i = 0; i < m; ++i)
            u[i] *= rows.scale[begin + i];
}

template <class D>
DualSums dualSums(CalibrationRows const& rows, double const* lambda, bool withHessian, ThreadTeam& team,
                  ChunkScratch& scratch)
{
    std::size_t const K = rows.cols();
    // The Hessian's triangle l <= k alone, packed by k (entry (l, k) at
    // k (k + 1) / 2 + l), and mirrored once the chunks are summed.
    std::size_t const stride = 2 + K + (withHessian ? K * (K + 1) / 2 : 0);
    std::size_t const chunks = chunkCount(rows.rows);
    std::vector<double> const sums = chunkSums(rows.rows, stride, team, [&](std::size_t c, std::size_t begin,
                                                                            std::size_t end, double* partial) {
        std::size_t const m = end - begin;
        double u[chunkRows], w[chunkRows], term[chunkRows], s[chunkRows], v[chunkRows];
        ChunkScratch::Lease const columns(scratch, c, chunks);
        double const* const xt = columns.data();
        columnsAndExponents(rows, lambda, begin, end, columns.data(), u);
        for (std::size_t i = 0; i < m; ++i) {
            std::size_t const r = begin + i;
            double const d = rows.design[r];
            if (!(d > 0.0)) {
                w[i] = term[i] = s[i] = 0.0;
                continue;
            }
            distance::RowValues const at = D::at(u[i], rows.lower(r), rows.upper(r));
            w[i] = d * at.g;
            term[i] = d / rows.q(r) * at.term;
            s[i] = d * rows.q(r) * at.slope;
        }
        partial[0] = lanes::laneSum(m, [&](std::size_t i) { return term[i]; });
        partial[1] = lanes::laneSum(m, [&](std::size_t i) { return std::fabs(term[i]); });
        for (std::size_t k = 0; k < K; ++k) {
            double const* const x = xt + k * chunkRows;
            partial[2 + k] = lanes::laneSum(m, [&](std::size_t i) { return w[i] * x[i]; });
        }
        if (!withHessian)
            return;
        double* const h = partial + 2 + K;
        for (std::size_t k = 0; k < K; ++k) {
            double const* const xk = xt + k * chunkRows;
            for (std::size_t i = 0; i < m; ++i)
                v[i] = s[i] * xk[i];
            for (std::size_t l = 0; l <= k; ++l) {
                double const* const xl = xt + l * chunkRows;
                h[k * (k + 1) / 2 + l] = lanes::laneSum(m, [&](std::size_t i) { return v[i] * xl[i]; });
            }
        }
    });
    DualSums out;
    out.value = sums[0];
    out.magnitude = sums[1];
    out.totals.assign(sums.begin() + 2, sums.begin() + 2 + K);
    if (withHessian) {
        out.hessian.resize(K * K);
        double const* const h = sums.data() + 2 + K;
        for (std::size_t k = 0; k < K; ++k)
            for (std::size_t l = 0; l <= k; ++l)
                out.hessian[k * K + l] = out.hessian[l * K + k] = h[k * (k + 1) / 2 + l];
    }
    return out;
}

// What the weights at lambda are, written into w[0 .. rows) (0 where the
// design weight is): the totals they meet (in the columns' units), their sum
// and sum of squares, and the counts and range of g. scratch as dualSums
// takes it.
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

template <class D>
WeightSummary writeWeights(CalibrationRows const& rows, double const* lambda, double* weights, ThreadTeam& team,
                           ChunkScratch& scratch)
{
    std::size_t const K = rows.cols();
    // Per chunk: the totals, sum, squares, then (exact in double) the counts,
    // and the range of g, which chunkSums cannot add: kept aside by chunk.
    std::size_t const stride = K + 7;
    std::vector<double> lows(chunkCount(rows.rows), distance::inf), highs(chunkCount(rows.rows), -distance::inf);
    std::vector<double> const sums = chunkSums(rows.rows, stride, team, [&](std::size_t c, std::size_t begin,
                                                                            std::size_t end, double* partial) {
        std::size_t const m = end - begin;
        double u[chunkRows];
        ChunkScratch::Lease const columns(scratch, c, lows.size());
        double const* const xt = columns.data();
        columnsAndExponents(rows, lambda, begin, end, columns.data(), u);
        double* const w = weights + begin;
        for (std::size_t i = 0; i < m; ++i) {
            std::size_t const r = begin + i;
            double const d = rows.design[r];
            if (!(d > 0.0)) {
                w[i] = 0.0;
                continue;
            }
            double const L = rows.lower(r), U = rows.upper(r);
            double const g = D::g(u[i], L, U);
            w[i] = d * g;
            partial[K + 2] += 1.0;
            bool const bounded = rows.bounds != nullptr;
            partial[K + 3] += bounded && g == L ? 1.0 : 0.0;
            partial[K + 4] += bounded && g == U ? 1.0 : 0.0;
            partial[K + 5] += w[i] < 0.0 ? 1.0 : 0.0;
            partial[K + 6] += w[i] == 0.0 ? 1.0 : 0.0;
            lows[c] = std::fmin(lows[c], g);
            highs[c] = std::fmax(highs[c], g);
        }
        for (std::size_t k = 0; k < K; ++k) {
            double const* const x = xt + k * chunkRows;
            partial[k] = lanes::laneSum(m, [&](std::size_t i) { return w[i] * x[i]; });
        }
        partial[K] = lanes::laneSum(m, [&](std::size_t i) { return w[i]; });
        partial[K + 1] = lanes::laneSum(m, [&](std::size_t i) { return w[i] * w[i]; });
    });
    WeightSummary out;
    out.totals.assign(sums.begin(), sums.begin() + K);
    out.sum = sums[K];
    out.squares = sums[K + 1];
    out.units = static_cast<std::size_t>(sums[K + 2]);
    out.atLower = static_cast<std::size_t>(sums[K + 3]);
    out.atUpper = static_cast<std::size_t>(sums[K + 4]);
    out.negative = static_cast<std::size_t>(sums[K + 5]);
    out.zeros = static_cast<std::size_t>(sums[K + 6]);
    for (std::size_t c = 0; c < lows.size(); ++c) {
        out.gLow = std::fmin(out.gLow, lows[c]);
        out.gHigh = std::fmax(out.gHigh, highs[c]);
    }
    return out;
}

} // namespace qel::calibrate
