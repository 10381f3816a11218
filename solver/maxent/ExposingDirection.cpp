#include "ExposingDirection.h"

#include "CompensatedSum.h"
#include "DenseLu.h"
#include "ThreadCount.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace qel {

namespace {

// The plane through the target is this many times as thick as what rounding
// of the values and targets in their own units can leave in u . d (a target
// far from 0 in its range's units is rounded far more coarsely than d), and
// at least thickFloor: a row within it is on the plane, whichever side
// rounding left it. A row's reduced cost, thickness - u . d_i, above minus
// the thickness is rounding too.
constexpr double thickNoise = 16.0;
constexpr double thickFloor = 1e-13;
// A bound's reduced cost 1 -+ u_k above -this is rounding of u, which a
// basis of rows near the target magnifies.
constexpr double boundTolerance = 1e-9;
// An entry of the entering column below this share of its largest cannot
// pivot: the next basis would be nearly singular.
constexpr double pivotShare = 1e-9;
// The ratio test lets a basic value fall this far below 0 to choose the
// largest pivot among the steps that nearly tie (Harris's test).
constexpr double ratioSlack = 1e-12;
// Steps this short count as degenerate; after this many in a row the
// simplex keeps Bland's rule, which cannot cycle.
constexpr double degenerateStep = 1e-15;
constexpr int degeneratePivots = 30;
constexpr std::size_t blockRows = 8192; // rows priced as one piece of work
constexpr std::size_t chunkRows = 512;  // of them at a time, on the stack

constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

// Row i's centred values.
void centred(DualProblem const& p, std::size_t i, double* d)
{
    for (std::size_t f = 0; f < p.cols; ++f)
        d[f] = p.centrings[f](p.feature(i, f));
}

// The best entering row of a pass: the most negative reduced cost (the
// first such row on a tie), and the first row below -tolerance.
struct Priced {
    double cost = 0.0;
    std::size_t row = none;
    std::size_t first = none;
};

void priceRows(DualProblem const& p, std::vector<double> const& u, double thickness, double tolerance,
               std::size_t begin,
               std::size_t end, Priced& out)
{
    double dot[chunkRows];
    for (std::size_t c = begin; c < end; c += chunkRows) {
        if (c != begin && (c - begin) % interruptRows == 0)
            interruptPoint();
        std::size_t const m = std::min(chunkRows, end - c);
        std::fill(dot, dot + m, 0.0);
        for (std::size_t f = 0; f < p.cols; ++f) {
            double const uf = u[f];
            if (uf == 0.0)
                continue;
            double const* const column = p.column(f);
            Centring const& centring = p.centrings[f];
            for (std::size_t j = 0; j < m; ++j)
                dot[j] += uf * centring(column[p.row(c + j)]);
        }
        for (std::size_t j = 0; j < m; ++j) {
            if (!p.carries(c + j))
                continue;
            double const cost = thickness - dot[j];
            if (cost < out.cost) {
                out.cost = cost;
                out.row = c + j;
            }
            if (out.first == none && cost < -tolerance)
                out.first = c + j;
        }
    }
}

// What rounding of the values and targets in their own units can leave in
// u . d, each |u_k| <= 1, times thickNoise.
double roundingOf(DualProblem const& problem)
{
    double noise = 0.0; // in d, of all the features together
    for (Centring const& c : problem.centrings)
        noise += std::numeric_limits<double>::epsilon() * (std::fabs(c.target() * c.lambdaOf(1.0)) + 1.0);
    return std::fmax(thickFloor, thickNoise * noise);
}

// The programme with u . d_i <= thickness, and reduced costs above
// -tolerance taken for 0.
Exposure solveProgramme(DualProblem const& problem, ThreadTeam& team, double thickness, double tolerance)
{
    std::size_t const k = problem.cols;
    std::size_t const n = problem.rows;
    Exposure out;
    out.direction.assign(k, 0.0);

    // The right-hand side: minus the rows' mean, in storage order.
    std::vector<CompensatedSum> sums(k);
    std::size_t carrying = 0;
    std::vector<double> d(k);
    inPieces(n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if (!problem.carries(i))
                continue;
            centred(problem, i, d.data());
            for (std::size_t f = 0; f < k; ++f)
                sums[f].add(d[f]);
            ++carrying;
        }
    });
    if (carrying == 0 || k == 0)
        return out;
    std::vector<double> rhs(k);
    out.thickness = thickness;
    for (std::size_t f = 0; f < k; ++f)
        rhs[f] = -sums[f].value() / static_cast<double>(carrying);

    // Variables: z+_f is f, z-_f is k + f, row i is 2 k + i.
    auto const columnOf = [&](std::size_t v, double* a) {
        if (v < 2 * k) {
            std::fill(a, a + k, 0.0);
            a[v % k] = v < k ? 1.0 : -1.0;
        } else {
            centred(problem, v - 2 * k, a);
        }
    };
    std::vector<std::size_t> basis(k);
    for (std::size_t f = 0; f < k; ++f)
        basis[f] = rhs[f] >= 0.0 ? f : k + f;

    std::size_t const blocks = (n + blockRows - 1) / blockRows;
    bool const parallel = team.sharesRows(n);
    std::vector<Priced> priced(blocks);
    int const maxPivots = 1000 + 50 * static_cast<int>(k);
    int degenerate = 0;  // degenerate pivots in a row
    bool bland = false;  // Bland's rule from now on
    DenseLu lu;
    std::vector<double> b(k * k), a(k);
    for (;;) {
        for (std::size_t c = 0; c < k; ++c) {
            columnOf(basis[c], a.data());
            for (std::size_t r = 0; r < k; ++r)
                b[r * k + c] = a[r];
        }
        if (!lu.factor(b, k))
            return out;
        std::vector<double> const x = lu.solve(rhs); // the basic variables' values
        std::vector<double> cost(k);
        for (std::size_t c = 0; c < k; ++c)
            cost[c] = basis[c] < 2 * k ? 1.0 : thickness;
        std::vector<double> const u = lu.solveTransposed(cost);

        // Pricing: the bounds' columns, then every row; Bland's rule takes
        // the first that improves, in that order.
        std::size_t entering = none;
        double best = 0.0;
        for (std::size_t v = 0; v < 2 * k; ++v) {
            double const reduced = v < k ? 1.0 - u[v] : 1.0 + u[v - k];
            if (reduced < -boundTolerance && reduced < best) {
                best = reduced;
                entering = v;
                if (bland)
                    break;
            }
        }
        if (!bland || entering == none) {
            team.checkInterrupt();
            auto const work = [&](std::size_t block) {
                priced[block] = Priced();
                std::size_t const begin = block * blockRows;
                priceRows(problem, u, thickness, tolerance, begin, std::min(n, begin + blockRows), priced[block]);
            };
            if (parallel) {
                team.forEach(blocks, work);
            } else {
                for (std::size_t block = 0; block < blocks; ++block) {
                    if (block != 0)
                        interruptPoint();
                    work(block);
                }
            }
            for (Priced const& p : priced) {
                if (bland && p.first != none) {
                    entering = 2 * k + p.first;
                    break;
                }
                if (!bland && p.cost < -tolerance && p.cost < best) {
                    best = p.cost;
                    entering = 2 * k + p.row;
                }
            }
        }
        if (entering == none) {
            out.solved = true;
            out.direction = u;
            return out;
        }
        if (out.pivots >= maxPivots)
            return out;

        // The ratio test on the entering column's direction.
        columnOf(entering, a.data());
        std::vector<double> const w = lu.solve(a);
        double largest = 0.0;
        for (double v : w)
            largest = std::fmax(largest, std::fabs(v));
        double const least = pivotShare * largest;
        double bound = std::numeric_limits<double>::infinity(); // the longest step with the slack
        for (std::size_t r = 0; r < k; ++r)
            if (w[r] > least)
                bound = std::fmin(bound, (std::fmax(x[r], 0.0) + (bland ? 0.0 : ratioSlack)) / w[r]);
        if (!(bound < std::numeric_limits<double>::infinity()))
            return out; // no row bounds the step: the objective would fall below 0, which rounding alone can do
        std::size_t leaving = none;
        for (std::size_t r = 0; r < k; ++r) {
            if (!(w[r] > least) || std::fmax(x[r], 0.0) / w[r] > bound)
                continue;
            bool const better = leaving == none ||
                                (bland ? basis[r] < basis[leaving] : w[r] > w[leaving]);
            if (better)
                leaving = r;
        }
        double const step = std::fmax(x[leaving], 0.0) / w[leaving];
        degenerate = step <= degenerateStep ? degenerate + 1 : 0;
        bland = bland || degenerate >= degeneratePivots;
        basis[leaving] = entering;
        ++out.pivots;
    }
}

} // namespace

Exposure exposingDirection(DualProblem const& problem, ThreadTeam& team)
{
    double const rounding = roundingOf(problem);
    return solveProgramme(problem, team, rounding, rounding);
}

Exposure separatingDirection(DualProblem const& problem, ThreadTeam& team, double margin)
{
    return solveProgramme(problem, team, -margin, roundingOf(problem));
}

} // namespace qel
