#include "RowPasses.h"

#include "CompensatedSum.h"
#include "DualSumKernels.h"
#include "Lanes.h"

#include <algorithm>
#include <cmath>

namespace qel {

namespace {


// The sum of a[i] * b[i], i < n, in the lanes' fixed order.
double laneDot(double const* a, double const* b, std::size_t n)
{
    return lanes::laneSum(n, [a, b](std::size_t i) { return a[i] * b[i]; });
}

} // namespace

PieceRange pieceRange(double const* column, double const* prior, std::size_t m)
{
    PieceRange piece;
    detail::activeDualSums().extremes(column, prior, m, &piece.range.hi, &piece.range.lo);
    // The kernel takes a zero as +0.0: where an end is a zero, its sign is
    // that of the first zero with weight, found here while the piece is in
    // the cache.
    if (piece.range.lo == 0.0 || piece.range.hi == 0.0)
        for (std::size_t i = 0; i < m; ++i)
            if (carriesWeight(prior, i) && column[i] == 0.0) {
                piece.zero = column[i];
                break;
            }
    return piece;
}

ValueRange combinedRange(PieceRange const* pieces, std::size_t count)
{
    ValueRange r;
    for (std::size_t p = 0; p < count; ++p) {
        ValueRange const& piece = pieces[p].range;
        r.lo = piece.lo < r.lo ? piece.lo : r.lo;
        r.hi = piece.hi > r.hi ? piece.hi : r.hi;
    }
    // An end at 0 is one of the zeros of a piece whose end it is too, so the
    // first piece with a zero has the column's first.
    if (r.lo == 0.0 || r.hi == 0.0)
        for (std::size_t p = 0; p < count; ++p)
            if (double const zero = pieces[p].zero; !std::isnan(zero)) {
                if (r.lo == 0.0)
                    r.lo = zero;
                if (r.hi == 0.0)
                    r.hi = zero;
                break;
            }
    return r;
}

ValueRange columnRange(double const* column, double const* prior, std::size_t n, ThreadTeam& team)
{
    std::size_t const pieces = (n + pieceRows - 1) / pieceRows;
    std::vector<PieceRange> ranges(pieces);
    team.forEachOf(n, pieces, [&](std::size_t piece) {
        std::size_t const begin = piece * pieceRows;
        ranges[piece] = pieceRange(column + begin, prior == nullptr ? nullptr : prior + begin,
                                   std::min(n, begin + pieceRows) - begin);
    });
    return combinedRange(ranges.data(), pieces);
}

ScaledPrior scaledPrior(double const* prior, std::size_t n, ThreadTeam& team)
{
    std::size_t const pieces = (n + pieceRows - 1) / pieceRows;
    std::vector<double> largest(pieces, 0.0);
    team.forEachOf(n, pieces, [&](std::size_t piece) {
        std::size_t const end = std::min(n, (piece + 1) * pieceRows);
        for (std::size_t i = piece * pieceRows; i < end; ++i)
            largest[piece] = std::fmax(largest[piece], prior[i]);
    });
    double most = 0.0;
    for (double v : largest)
        most = std::fmax(most, v);
    return scaledPrior(prior, n, most, team);
}

ScaledPrior scaledPrior(double const* prior, std::size_t n, double largest, ThreadTeam& team)
{
    ScaledPrior scaled;
    if (!(largest > 0.0))
        return scaled;
    scaled.exponent = std::ilogb(largest);
    if (scaled.exponent == 0)
        return scaled;
    // ldexp's bits in products the compiler vectorises: 2^-e is a double
    // (a subnormal one at e = 1023), so a product rounds once where ldexp
    // does; scaling up past 2^1023 takes a second factor, and is exact.
    int const shift = -scaled.exponent;
    double const a = std::ldexp(1.0, std::min(shift, 1023));
    double const b = std::ldexp(1.0, std::max(shift - 1023, 0));
    std::size_t const pieces = (n + pieceRows - 1) / pieceRows;
    scaled.weights.reset(new double[n]);
    std::vector<std::size_t> lost(pieces, 0);
    team.forEachOf(n, pieces, [&](std::size_t piece) {
        std::size_t const end = std::min(n, (piece + 1) * pieceRows);
        for (std::size_t i = piece * pieceRows; i < end; ++i) {
            double const q = prior[i] * a * b;
            scaled.weights[i] = q;
            lost[piece] += prior[i] > 0.0 && !(q > 0.0) ? 1 : 0;
        }
    });
    for (std::size_t l : lost)
        scaled.lost += l;
    return scaled;
}

WeightMeasures measureWeights(DualProblem const& problem, double const* weights, ThreadTeam& team)
{
    std::size_t const K = problem.cols;
    std::size_t const n = problem.rows;
    std::size_t const pieces = (n + pieceRows - 1) / pieceRows;
    std::vector<double> partial(pieces * (K + 1), 0.0);
    std::vector<std::size_t> zeros(pieces, 0);
    auto const work = [&](std::size_t piece) {
        double* const sums = &partial[piece * (K + 1)];
        std::size_t const begin = piece * pieceRows;
        std::size_t const end = std::min(n, begin + pieceRows);
        double d[pieceRows];
        for (std::size_t f = 0; f < K; ++f) {
            problem.centrings[f](problem.column(f) + begin, d, end - begin);
            sums[f] = laneDot(weights + begin, d, end - begin);
        }
        sums[K] = laneDot(weights + begin, weights + begin, end - begin);
        for (std::size_t i = begin; i < end; ++i)
            zeros[piece] += weights[i] == 0.0 && problem.carries(i) ? 1 : 0;
    };
    team.forEachOf(n, pieces, work);
    std::vector<CompensatedSum> sums(K + 1);
    for (std::size_t p = 0; p < pieces; ++p)
        for (std::size_t f = 0; f <= K; ++f)
            sums[f].add(partial[p * (K + 1) + f]);
    WeightMeasures measures;
    for (std::size_t f = 0; f < K; ++f)
        measures.means.push_back(sums[f].value());
    measures.squares = sums[K].value();
    for (std::size_t z : zeros)
        measures.zeros += z;
    return measures;
}

} // namespace qel
