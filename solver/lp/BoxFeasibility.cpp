// The simplex's first phase over a box: minimise the sum of the artificial
// columns' values, from a start with every variable at a finite bound (or 0
// where it has none) and the artificials making up the rest. Each iteration
// factors the basis afresh (DenseLu), recomputes the basic values from the
// nonbasic ones, prices every column by Dantzig's rule (Bland's after a run
// of degenerate steps, which cannot cycle), and takes the ratio test with
// bound flips. The passes over the columns go in pieces on the team and are
// combined in piece order.

#include "BoxFeasibility.h"

#include "CompensatedSum.h"
#include "DenseLu.h"
#include "ThreadTeam.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qel {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr std::size_t pieceColumns = 4096;
constexpr double feasibleShare = 1e-11; // of the rows' size, the artificials' sum that counts as 0
constexpr double pricingShare = 1e-11;  // of |y| times a column's size, a reduced cost that counts as 0
constexpr double pivotShare = 1e-9;     // of the largest, an entry of the entering column too small to pivot on
constexpr int degenerateRun = 50;       // degenerate steps in a row before Bland's rule
// Steps of the programme: each costs passes over every column.
constexpr int stepsPerRow = 50;
constexpr int fixedSteps = 500;

// A nonbasic variable at a bound, or free to move either way (no bound, or
// a start inside its bounds).
enum class State : unsigned char { lower, upper, free, fixed, basic };

class Phase1 {
public:
    Phase1(BoxFeasibilityProblem const& p, ThreadTeam& team) : p_(p), team_(team), K_(p.rows.size()), n_(p.columns)
    {
        // Each row in units of a power of two near its largest coefficient.
        unit_.assign(K_, 1.0);
        for (std::size_t r = 0; r < K_; ++r) {
            double most = 0.0;
            for (std::size_t j = 0; j < n_; ++j)
                most = std::fmax(most, std::fabs(raw(r, j)));
            if (most > 0.0)
                unit_[r] = std::ldexp(1.0, -std::ilogb(most));
        }
        state_.resize(n_);
        value_.resize(n_);
        for (std::size_t j = 0; j < n_; ++j) {
            double const l = p.lower[j], u = p.upper[j];
            double const start = p.start == nullptr ? std::nan("") : std::fmin(std::fmax(p.start[j], l), u);
            if (l != u && std::isfinite(start)) {
                state_[j] = start == l ? State::lower : start == u ? State::upper : State::free;
                value_[j] = start;
            } else if (l == u) {
                state_[j] = State::fixed;
                value_[j] = l;
            } else if (std::isfinite(l)) {
                state_[j] = State::lower;
                value_[j] = l;
            } else if (std::isfinite(u)) {
                state_[j] = State::upper;
                value_[j] = u;
            } else {
                state_[j] = State::free;
                value_[j] = 0.0;
            }
        }
        b_.resize(K_);
        size_ = 0.0;
        for (std::size_t r = 0; r < K_; ++r) {
            b_[r] = p.rhs[r] * unit_[r];
            double s = std::fabs(b_[r]);
            for (std::size_t j = 0; j < n_; ++j) {
                double const reach = std::fmax(std::isfinite(p.lower[j]) ? std::fabs(p.lower[j]) : 0.0,
                                               std::isfinite(p.upper[j]) ? std::fabs(p.upper[j]) : 0.0);
                s += std::fabs(a(r, j)) * std::fmax(reach, 1.0);
            }
            size_ = std::fmax(size_, s);
        }
        // The artificials, one per row, signed to start at the residual's size.
        std::vector<double> const rest = restOfRhs();
        sign_.resize(K_);
        basis_.resize(K_);
        for (std::size_t r = 0; r < K_; ++r) {
            sign_[r] = rest[r] < 0.0 ? -1.0 : 1.0;
            basis_[r] = n_ + r;
        }
    }

    BoxFeasibility solve()
    {
        BoxFeasibility out;
        int degenerate = 0;
        int const maxIterations = fixedSteps + stepsPerRow * static_cast<int>(K_);
        for (out.iterations = 0; out.iterations < maxIterations; ++out.iterations) {
            team_.checkInterrupt();
            DenseLu lu;
            if (!lu.factor(basisMatrix(), K_, 1e-13))
                return out;
            std::vector<double> const xB = lu.solve(restOfRhs());
            std::vector<double> cB(K_);
            double objective = 0.0;
            for (std::size_t c = 0; c < K_; ++c)
                if (basis_[c] >= n_) {
                    cB[c] = 1.0;
                    objective += xB[c];
                }
            if (objective <= feasibleShare * size_) {
                out.verdict = BoxVerdict::feasible;
                return out;
            }
            std::vector<double> const y = lu.solveTransposed(cB);
            auto const [q, cost] = entering(y, degenerate >= degenerateRun);
            if (q == n_) {
                std::vector<double> certificate(K_);
                for (std::size_t r = 0; r < K_; ++r)
                    certificate[r] = y[r] * unit_[r];
                out.margin = certificateMarginOf(p_, certificate);
                if (out.margin > certificateMargin) {
                    out.verdict = BoxVerdict::infeasible;
                    out.certificate = certificate;
                }
                return out;
            }
            // Moving q by t in direction delta moves the basics by -t delta alpha.
            double const delta = cost < 0.0 ? 1.0 : -1.0;
            std::vector<double> column(K_);
            for (std::size_t r = 0; r < K_; ++r)
                column[r] = a(r, q);
            std::vector<double> const alpha = lu.solve(column);
            double largest = 0.0;
            for (double v : alpha)
                largest = std::fmax(largest, std::fabs(v));
            // The entering variable's own way to its bound: a bound flip, or inf.
            double step = delta > 0.0 ? p_.upper[q] - value_[q] : value_[q] - p_.lower[q];
            std::size_t leaving = K_;
            double leavingSize = 0.0;
            for (std::size_t c = 0; c < K_; ++c) {
                double const move = delta * alpha[c];
                if (std::fabs(move) <= pivotShare * largest)
                    continue;
                double const lo = lowerOf(basis_[c]), hi = upperOf(basis_[c]);
                double const room = move > 0.0 ? xB[c] - lo : hi - xB[c];
                if (!std::isfinite(room))
                    continue;
                double const t = std::fmax(room, 0.0) / std::fabs(move);
                // The least step; among near ties the largest pivot.
                if (t < step * (1.0 - 1e-12) || (t <= step * (1.0 + 1e-12) && std::fabs(move) > leavingSize)) {
                    step = t;
                    leaving = c;
                    leavingSize = std::fabs(move);
                }
            }
            if (!std::isfinite(step))
                return out; // the first phase is bounded below: only rounding gets here
            degenerate = step == 0.0 ? degenerate + 1 : 0;
            if (leaving == K_) {
                state_[q] = delta > 0.0 ? State::upper : State::lower;
                value_[q] = delta > 0.0 ? p_.upper[q] : p_.lower[q];
                continue;
            }
            std::size_t const out_ = basis_[leaving];
            if (out_ < n_) {
                double const move = delta * alpha[leaving];
                state_[out_] = move > 0.0 ? State::lower : State::upper;
                value_[out_] = move > 0.0 ? p_.lower[out_] : p_.upper[out_];
            }
            // An artificial that leaves is gone for good.
            basis_[leaving] = q;
            state_[q] = State::basic;
        }
        return out;
    }

private:
    double raw(std::size_t r, std::size_t j) const
    {
        return p_.rows[r][j] * (p_.columnScale == nullptr ? 1.0 : p_.columnScale[j]);
    }
    double a(std::size_t r, std::size_t j) const { return raw(r, j) * unit_[r]; }
    double lowerOf(std::size_t index) const { return index < n_ ? p_.lower[index] : 0.0; }
    double upperOf(std::size_t index) const { return index < n_ ? p_.upper[index] : inf; }

    std::vector<double> basisMatrix() const
    {
        std::vector<double> m(K_ * K_, 0.0);
        for (std::size_t c = 0; c < K_; ++c) {
            std::size_t const index = basis_[c];
            for (std::size_t r = 0; r < K_; ++r)
                m[r * K_ + c] = index < n_ ? a(r, index) : (index - n_ == r ? sign_[r] : 0.0);
        }
        return m;
    }

    // b - sum over the nonbasic columns of a_j v_j.
    std::vector<double> restOfRhs() const
    {
        std::size_t const pieces = (n_ + pieceColumns - 1) / pieceColumns;
        std::vector<double> partial(pieces * K_, 0.0);
        team_.forEachOf(n_, pieces, [&](std::size_t piece) {
            std::size_t const end = std::min(n_, (piece + 1) * pieceColumns);
            for (std::size_t r = 0; r < K_; ++r) {
                CompensatedSum s;
                for (std::size_t j = piece * pieceColumns; j < end; ++j)
                    if (state_[j] != State::basic && value_[j] != 0.0)
                        s.add(a(r, j) * value_[j]);
                partial[piece * K_ + r] = s.value();
            }
        });
        std::vector<double> rest(K_);
        for (std::size_t r = 0; r < K_; ++r) {
            CompensatedSum s;
            s.add(b_[r]);
            for (std::size_t piece = 0; piece < pieces; ++piece)
                s.add(-partial[piece * K_ + r]);
            rest[r] = s.value();
        }
        return rest;
    }

    // The entering column and its reduced cost -y . a_j, or n_ when none
    // improves: by the largest improvement, or the first column that
    // improves (Bland's).
    std::pair<std::size_t, double> entering(std::vector<double> const& y, bool bland) const
    {
        double yMost = 0.0;
        for (double v : y)
            yMost = std::fmax(yMost, std::fabs(v));
        std::size_t const pieces = (n_ + pieceColumns - 1) / pieceColumns;
        std::vector<std::pair<std::size_t, double>> best(pieces, {n_, 0.0});
        team_.forEachOf(n_, pieces, [&](std::size_t piece) {
            std::size_t const end = std::min(n_, (piece + 1) * pieceColumns);
            for (std::size_t j = piece * pieceColumns; j < end; ++j) {
                State const s = state_[j];
                if (s == State::basic || s == State::fixed)
                    continue;
                double cost = 0.0, size = 0.0;
                for (std::size_t r = 0; r < K_; ++r) {
                    cost -= y[r] * a(r, j);
                    size += std::fabs(a(r, j));
                }
                double const zero = pricingShare * yMost * size;
                bool const improves = (s != State::upper && cost < -zero) || (s != State::lower && cost > zero);
                if (!improves || (s == State::free && std::fabs(cost) <= zero))
                    continue;
                if (best[piece].first == n_ || (!bland && std::fabs(cost) > std::fabs(best[piece].second)))
                    best[piece] = {j, cost};
                if (bland)
                    break;
            }
        });
        std::pair<std::size_t, double> chosen{n_, 0.0};
        for (auto const& b : best) {
            if (b.first == n_)
                continue;
            if (chosen.first == n_ || (!bland && std::fabs(b.second) > std::fabs(chosen.second)))
                chosen = b;
            if (bland)
                break;
        }
        return chosen;
    }

    BoxFeasibilityProblem const& p_;
    ThreadTeam& team_;
    std::size_t K_;
    std::size_t n_;
    std::vector<double> unit_;
    std::vector<State> state_;
    std::vector<double> value_;
    std::vector<double> b_;
    std::vector<double> sign_;
    std::vector<std::size_t> basis_;
    double size_ = 0.0;
};

} // namespace

BoxFeasibility boxFeasibility(BoxFeasibilityProblem const& problem, ThreadTeam& team)
{
    if (problem.rows.empty()) {
        BoxFeasibility out;
        out.verdict = BoxVerdict::feasible;
        return out;
    }
    return Phase1(problem, team).solve();
}

double certificateMarginOf(BoxFeasibilityProblem const& problem, std::vector<double> const& y)
{
    long double reach = 0.0L, size = 0.0L, yb = 0.0L;
    for (std::size_t r = 0; r < problem.rows.size(); ++r) {
        yb += static_cast<long double>(y[r]) * problem.rhs[r];
        size += std::fabs(static_cast<long double>(y[r]) * problem.rhs[r]);
    }
    for (std::size_t j = 0; j < problem.columns; ++j) {
        long double ya = 0.0L;
        for (std::size_t r = 0; r < problem.rows.size(); ++r)
            ya += static_cast<long double>(y[r]) * problem.rows[r][j] *
                  (problem.columnScale == nullptr ? 1.0 : problem.columnScale[j]);
        if (ya == 0.0L)
            continue;
        double const bound = ya > 0.0L ? problem.upper[j] : problem.lower[j];
        if (!std::isfinite(bound))
            return -inf;
        reach += ya * bound;
        size += std::fabs(ya * bound);
    }
    if (!(size > 0.0L))
        return -inf;
    return static_cast<double>((yb - reach) / size);
}

} // namespace qel
