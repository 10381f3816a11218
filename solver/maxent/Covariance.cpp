#include "Covariance.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qel::maxent {

namespace {

// Pieces of at least this many rows; no more of them than keep their
// partial sums (cols^2 each) within pieceValues doubles.
constexpr std::size_t pieceRows = 4096;
constexpr std::size_t pieceValues = std::size_t(1) << 22;

// Rows of a piece gathered at a time, centred and row by row, into a
// buffer small enough for any thread's stack; and the columns whose sums
// one gathered block updates together.
constexpr std::size_t gatheredValues = 4096;
constexpr std::size_t tileColumns = 8;

// c[j * K + k] += the sum of w_i ((f_ij - m_j)(f_ik - m_k)) for k >= j over
// the rows [begin, end) with weight, in increasing i: each sum sees the
// terms one at a time in row order, so gathering the rows and updating a
// tile of sums per row changes no bit of the plain loop, while the tile's
// sums, independent of each other, are added side by side.
void productsAboutMeans(double const* f, std::size_t n, std::size_t K, double const* weights, double const* mean,
                        std::size_t begin, std::size_t end, double* c)
{
    std::size_t const most = gatheredValues / K;
    if (most == 0) { // too many features for a gathered row: the plain loop
        for (std::size_t j = 0; j < K; ++j)
            for (std::size_t k = j; k < K; ++k) {
                double s = c[j * K + k];
                for (std::size_t i = begin; i < end; ++i)
                    if (weights[i] != 0.0)
                        s += weights[i] * ((f[j * n + i] - mean[j]) * (f[k * n + i] - mean[k]));
                c[j * K + k] = s;
            }
        return;
    }
    double centred[gatheredValues];
    double w[gatheredValues];
    std::size_t next = begin;
    while (next < end) {
        std::size_t m = 0; // the block's rows with weight, in order
        for (; next < end && m < most; ++next) {
            if (weights[next] == 0.0)
                continue;
            w[m] = weights[next];
            for (std::size_t k = 0; k < K; ++k)
                centred[m * K + k] = f[k * n + next] - mean[k];
            ++m;
        }
        for (std::size_t j = 0; j < K; ++j) {
            std::size_t k = j;
            for (; k + tileColumns <= K; k += tileColumns) {
                double sums[tileColumns];
                for (std::size_t t = 0; t < tileColumns; ++t)
                    sums[t] = c[j * K + k + t];
                for (std::size_t r = 0; r < m; ++r) {
                    double const* const row = centred + r * K;
                    double const cj = row[j], wr = w[r];
                    for (std::size_t t = 0; t < tileColumns; ++t)
                        sums[t] += wr * (cj * row[k + t]);
                }
                for (std::size_t t = 0; t < tileColumns; ++t)
                    c[j * K + k + t] = sums[t];
            }
            for (; k < K; ++k) {
                double s = c[j * K + k];
                for (std::size_t r = 0; r < m; ++r)
                    s += w[r] * (centred[r * K + j] * centred[r * K + k]);
                c[j * K + k] = s;
            }
        }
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

    std::vector<double> products(pieces * K * K, 0.0);
    team.forEachOf(n, pieces, [&](std::size_t piece) {
        std::size_t const begin = piece * rowsEach, end = std::min(n, begin + rowsEach);
        productsAboutMeans(f, n, K, weights, mean.data(), begin, end, &products[piece * K * K]);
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
                s += products[piece * K * K + j * K + k];
            covariance[k * K + j] = s;
            covariance[j * K + k] = s;
        }
    return covariance;
}

} // namespace qel::maxent
