#include "Covariance.h"

#include "DualSumKernels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qel::maxent {

namespace {

// Pieces of at least this many rows; no more of them than keep their
// partial sums (cols^2 each) within pieceValues doubles.
constexpr std::size_t pieceRows = 4096;
constexpr std::size_t pieceValues = std::size_t(1) << 22;

// Rows of a piece with weight gathered at a time, centred, for the
// moments' kernel.
constexpr std::size_t gatheredRows = 512;

// tri (the upper triangle, packed as momentTriangle packs it) += the sums of
// w_i (f_ij - m_j)(f_ik - m_k) over the rows [begin, end) with weight: the
// Hessian's kernel over the centred rows, each sum in its fixed order of
// lanes, so the bits depend on neither the threads nor the processor.
void productsAboutMeans(double const* f, std::size_t n, std::size_t K, double const* weights, double const* mean,
                        std::size_t begin, std::size_t end, double* tri)
{
    detail::DualSumKernels const& kernels = detail::activeDualSums();
    std::vector<double> centred(K * gatheredRows), weighted(K * gatheredRows);
    std::size_t next = begin;
    while (next < end) {
        std::size_t rows[gatheredRows];
        std::size_t m = 0;
        for (; next < end && m < gatheredRows; ++next)
            if (weights[next] != 0.0)
                rows[m++] = next;
        for (std::size_t k = 0; k < K; ++k) {
            double* const c = &centred[k * gatheredRows];
            double* const wc = &weighted[k * gatheredRows];
            for (std::size_t r = 0; r < m; ++r) {
                c[r] = f[k * n + rows[r]] - mean[k];
                wc[r] = weights[rows[r]] * c[r];
            }
        }
        if (m != 0)
            kernels.momentTriangle(weighted.data(), centred.data(), gatheredRows, K, m, tri);
    }
}

} // namespace

std::vector<double> weightedCovariance(MaxentProblemView const& problem, double const* weights,
                                       std::vector<std::size_t> const& dropped, ThreadTeam& team)
{
    std::size_t const n = problem.rows;
    std::size_t const K = problem.cols;
    double const nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> covariance(K * K, nan);
    if (n == 0 || K == 0 || std::isnan(weights[0]))
        return covariance;
    std::size_t const most = std::max<std::size_t>(1, pieceValues / (K * K + K));
    std::size_t const pieces = std::min((n + pieceRows - 1) / pieceRows, most);
    std::size_t const rowsEach = (n + pieces - 1) / pieces;
    double const* const f = problem.features;

    // The means, then the products about them.
    std::vector<double> partial(pieces * K, 0.0);
    team.forEachOf(n, pieces, [&](std::size_t piece) {
        std::size_t const begin = piece * rowsEach, end = std::min(n, begin + rowsEach);
        for (std::size_t k = 0; k < K; ++k) {
            double s = 0.0;
            for (std::size_t i = begin; i < end; ++i)
                if (weights[i] != 0.0)
                    s += weights[i] * f[k * n + i];
            partial[piece * K + k] = s;
        }
    });
    std::vector<double> mean(K, 0.0);
    for (std::size_t piece = 0; piece < pieces; ++piece)
        for (std::size_t k = 0; k < K; ++k)
            mean[k] += partial[piece * K + k];

    std::size_t const triangle = K * (K + 1) / 2;
    std::vector<double> products(pieces * triangle, 0.0);
    team.forEachOf(n, pieces, [&](std::size_t piece) {
        std::size_t const begin = piece * rowsEach, end = std::min(n, begin + rowsEach);
        productsAboutMeans(f, n, K, weights, mean.data(), begin, end, &products[piece * triangle]);
    });
    std::vector<bool> out(K, false);
    for (std::size_t k : dropped)
        out[k] = true;
    for (std::size_t j = 0; j < K; ++j)
        for (std::size_t k = j; k < K; ++k) {
            if (out[j] || out[k])
                continue;
            double s = 0.0;
            for (std::size_t piece = 0; piece < pieces; ++piece)
                s += products[piece * triangle + j * K - j * (j + 1) / 2 + k];
            covariance[k * K + j] = s;
            covariance[j * K + k] = s;
        }
    return covariance;
}

} // namespace qel::maxent
