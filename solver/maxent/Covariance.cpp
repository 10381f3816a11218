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
        double* const c = &products[piece * K * K];
        for (std::size_t j = 0; j < K; ++j)
            for (std::size_t k = j; k < K; ++k) {
                double s = 0.0;
                for (std::size_t i = begin; i < end; ++i)
                    if (weights[i] != 0.0)
                        s += weights[i] * ((f[j * n + i] - mean[j]) * (f[k * n + i] - mean[k]));
                c[j * K + k] = s;
            }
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
