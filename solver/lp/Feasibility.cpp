#include "Feasibility.h"

#include "ThreadTeam.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace qel {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// A reduced cost beyond this improves the violation; the coefficients of
// the equations a caller brings are of order 1.
constexpr double pricing = 1e-11;
// A pivot element below this is taken as 0: a step along it would be
// rounding's. The ratio test passes over such a basic variable, which may
// then cross its bound by up to this times the step: it stays below the
// violations the verdicts tell apart (1e-10 of a range), or a box that
// narrow is judged out of reach.
constexpr double pivotFloor = 1e-11;
// Steps between fresh inverses of the basis (at least, and at least the
// rows: a fresh one costs rows^3), which bounds the rounding its updates
// gather.
constexpr std::size_t refreshEvery = 64;
// Degenerate steps in a row after which the entering and leaving variables
// are chosen by least index (Bland's rule), which cannot cycle.
constexpr int degenerateRun = 50;

// How far each bound is moved out, relatively: between this and twice it.
constexpr double perturbation = 1e-12;

enum class At : unsigned char { basic, lower, upper, zero };

} // namespace

// The phase-one programme: the caller's variables, then for each row r an
// artificial +e_r and an artificial -e_r, each >= 0 at cost 1 (0 for a row
// left out).
class FeasibilityProgramme::Solver {
public:
    explicit Solver(FeasibilityProblem const& p) : n_(p.variables), m_(p.equations.size()), b_(p.rightSide)
    {
        std::size_t const total = n_ + 2 * m_;
        lo_.assign(total, 0.0);
        hi_.assign(total, infinity);
        for (std::size_t j = 0; j < n_; ++j) {
            if (!p.lower.empty())
                lo_[j] = p.lower[j];
            if (!p.upper.empty())
                hi_[j] = p.upper[j];
        }
        // Every bound moved out by a distinct hair: at the start every row
        // but a few has a residual of 0, and the variables that enter at 0
        // stay at 0, so without it the simplex stalls on one vertex through
        // thousands of steps of length 0. The point is read at the true
        // bounds, and its violation summed afresh from the data, so the
        // hairs only move the steps.
        trueLo_ = lo_;
        trueHi_ = hi_;
        for (std::size_t v = 0; v < total; ++v) {
            double const hair = perturbation * (1.0 + static_cast<double>((v * 2654435761u) % 4096) / 4096.0);
            if (std::isfinite(lo_[v]))
                lo_[v] -= hair * (1.0 + std::fabs(lo_[v]));
            if (std::isfinite(hi_[v]))
                hi_[v] += hair * (1.0 + std::fabs(hi_[v]));
        }
        columns_.resize(n_ * m_);
        for (std::size_t r = 0; r < m_; ++r)
            for (std::size_t j = 0; j < n_; ++j)
                columns_[j * m_ + r] = p.equations[r][j];
        x_.assign(total, 0.0);
        at_.assign(total, At::lower);
        for (std::size_t j = 0; j < n_; ++j) {
            if (std::isfinite(lo_[j])) {
                x_[j] = lo_[j];
            } else if (std::isfinite(hi_[j])) {
                x_[j] = hi_[j];
                at_[j] = At::upper;
            } else {
                at_[j] = At::zero;
            }
        }
        // Start from the artificial of each row whose sign meets its residual.
        std::vector<double> residual = b_;
        for (std::size_t j = 0; j < n_; ++j)
            if (x_[j] != 0.0)
                for (std::size_t r = 0; r < m_; ++r)
                    residual[r] -= columns_[j * m_ + r] * x_[j];
        counted_.assign(m_, true);
        weight_ = p.weights.empty() ? std::vector<double>(m_, 1.0) : p.weights;
        basis_.resize(m_);
        for (std::size_t r = 0; r < m_; ++r) {
            std::size_t const a = residual[r] >= 0.0 ? n_ + r : n_ + m_ + r;
            basis_[r] = a;
            at_[a] = At::basic;
            std::size_t const other = a < n_ + m_ ? a + m_ : a - m_;
            x_[other] = lo_[other];
        }
        refresh();
    }

    void count(std::vector<bool> const& counted) { counted_ = counted; }

    // The basis and the nonbasic variables' ends, kept to start from again.
    struct State {
        std::vector<std::size_t> basis;
        std::vector<At> at;
        std::vector<double> x;
    };
    State state() const { return {basis_, at_, x_}; }
    void resume(State const& s)
    {
        basis_ = s.basis;
        at_ = s.at;
        x_ = s.x;
        refresh();
    }

    bool run(int limit)
    {
        int degenerate = 0;
        for (pivots = 0; pivots < limit; ++pivots) {
            // A step prices every variable: over a million rows some
            // milliseconds, so each one asks about Ctrl-C.
            if (pivots != 0)
                interruptPoint();
            if (sinceRefresh_ >= std::max<std::size_t>(refreshEvery, m_))
                refresh();
            multipliers();
            bool const bland = degenerate >= degenerateRun;
            std::size_t entering = choose(bland);
            if (entering == none)
                return true;
            column(entering, alpha_);
            double const direction = reducedCost(entering) < 0.0 ? 1.0 : -1.0;
            // The longest step before a basic variable or the entering one
            // meets a bound.
            double step = hi_[entering] - lo_[entering];
            std::size_t leaving = none;
            double leavingPivot = 0.0;
            for (std::size_t i = 0; i < m_; ++i) {
                double const rate = -direction * alpha_[i]; // change of x_B[i] a unit step
                if (std::fabs(alpha_[i]) <= pivotFloor)
                    continue;
                std::size_t const v = basis_[i];
                double limitHere = infinity;
                if (rate < 0.0 && std::isfinite(lo_[v]))
                    limitHere = std::fmax(0.0, (x_[v] - lo_[v]) / -rate);
                else if (rate > 0.0 && std::isfinite(hi_[v]))
                    limitHere = std::fmax(0.0, (hi_[v] - x_[v]) / rate);
                if (!(limitHere <= step))
                    continue;
                bool const better = limitHere < step || leaving == none
                                  || (bland ? v < basis_[leaving] : std::fabs(alpha_[i]) > leavingPivot);
                if (better) {
                    step = limitHere;
                    leaving = i;
                    leavingPivot = std::fabs(alpha_[i]);
                }
            }
            if (!std::isfinite(step))
                return false; // unbounded: not in a programme whose cost is bounded below
            degenerate = step == 0.0 ? degenerate + 1 : 0;
            x_[entering] += direction * step;
            for (std::size_t i = 0; i < m_; ++i)
                x_[basis_[i]] -= direction * step * alpha_[i];
            if (leaving == none) { // the entering variable crosses to its other bound
                at_[entering] = direction > 0.0 ? At::upper : At::lower;
                x_[entering] = direction > 0.0 ? hi_[entering] : lo_[entering];
                continue;
            }
            std::size_t const out = basis_[leaving];
            double const rate = -direction * alpha_[leaving];
            at_[out] = rate < 0.0 ? At::lower : At::upper;
            x_[out] = rate < 0.0 ? lo_[out] : hi_[out];
            at_[entering] = At::basic;
            basis_[leaving] = entering;
            pivotInverse(leaving);
            ++sinceRefresh_;
        }
        return false;
    }

    // The basis's point at the true bounds: each nonbasic variable at its
    // own end, the basic ones solved for, then kept inside the box.
    std::vector<double> point() const
    {
        std::vector<double> rest = b_;
        std::vector<double> x(n_ + 2 * m_, 0.0);
        for (std::size_t v = 0; v < n_ + 2 * m_; ++v) {
            if (at_[v] == At::lower)
                x[v] = trueLo_[v];
            else if (at_[v] == At::upper)
                x[v] = trueHi_[v];
            if (at_[v] == At::basic || x[v] == 0.0)
                continue;
            if (v < n_) {
                for (std::size_t r = 0; r < m_; ++r)
                    rest[r] -= columns_[v * m_ + r] * x[v];
            } else {
                std::size_t const r = (v - n_) % m_;
                rest[r] -= (v < n_ + m_ ? 1.0 : -1.0) * x[v];
            }
        }
        for (std::size_t i = 0; i < m_; ++i) {
            double s = 0.0;
            for (std::size_t r = 0; r < m_; ++r)
                s += inverse_[i * m_ + r] * rest[r];
            x[basis_[i]] = s;
        }
        std::vector<double> w(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n_));
        for (std::size_t j = 0; j < n_; ++j)
            w[j] = std::fmin(std::fmax(w[j], trueLo_[j]), trueHi_[j]);
        return w;
    }
    std::vector<double> const& duals() const { return y_; }

    int pivots = 0;

private:
    static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

    std::size_t n_, m_;
    std::vector<double> b_;
    std::vector<double> lo_, hi_, x_;   // the bounds moved out by their hairs
    std::vector<double> trueLo_, trueHi_;
    std::vector<At> at_;
    std::vector<double> columns_; // the caller's variables' columns, m_ apart
    std::vector<std::size_t> basis_;
    std::vector<double> inverse_; // the basis's inverse, row-major
    std::vector<double> y_, alpha_;
    std::size_t sinceRefresh_ = 0;
    std::vector<bool> counted_;
    std::vector<double> weight_; // of each row's violation in the cost

    double cost(std::size_t v) const { return v < n_ ? 0.0 : counted_[(v - n_) % m_] ? weight_[(v - n_) % m_] : 0.0; }

    void column(std::size_t v, std::vector<double>& out) const
    {
        out.assign(m_, 0.0);
        if (v >= n_) {
            std::size_t const r = (v - n_) % m_;
            double const sign = v < n_ + m_ ? 1.0 : -1.0;
            for (std::size_t i = 0; i < m_; ++i)
                out[i] = sign * inverse_[i * m_ + r];
            return;
        }
        double const* a = &columns_[v * m_];
        for (std::size_t i = 0; i < m_; ++i) {
            double s = 0.0;
            for (std::size_t r = 0; r < m_; ++r)
                s += inverse_[i * m_ + r] * a[r];
            out[i] = s;
        }
    }

    double reducedCost(std::size_t v) const
    {
        if (v >= n_) {
            std::size_t const r = (v - n_) % m_;
            double const c = counted_[r] ? weight_[r] : 0.0;
            return v < n_ + m_ ? c - y_[r] : c + y_[r];
        }
        double const* a = &columns_[v * m_];
        double s = 0.0;
        for (std::size_t r = 0; r < m_; ++r)
            s += y_[r] * a[r];
        return -s;
    }

    bool improves(std::size_t v, double d) const
    {
        switch (at_[v]) {
        case At::basic: return false;
        case At::lower: return d < -pricing && hi_[v] > lo_[v];
        case At::upper: return d > pricing && hi_[v] > lo_[v];
        case At::zero: return std::fabs(d) > pricing;
        }
        return false;
    }

    std::size_t choose(bool bland) const
    {
        std::size_t best = none;
        double bestSize = 0.0;
        for (std::size_t v = 0; v < n_ + 2 * m_; ++v) {
            if (at_[v] == At::basic)
                continue;
            double const d = reducedCost(v);
            if (!improves(v, d))
                continue;
            if (bland)
                return v;
            if (std::fabs(d) > bestSize) {
                bestSize = std::fabs(d);
                best = v;
            }
        }
        return best;
    }

    void multipliers()
    {
        y_.assign(m_, 0.0);
        for (std::size_t i = 0; i < m_; ++i) {
            double const c = cost(basis_[i]);
            if (c != 0.0)
                for (std::size_t r = 0; r < m_; ++r)
                    y_[r] += c * inverse_[i * m_ + r];
        }
    }

    void pivotInverse(std::size_t p)
    {
        double const pivot = alpha_[p];
        double* rowP = &inverse_[p * m_];
        for (std::size_t r = 0; r < m_; ++r)
            rowP[r] /= pivot;
        for (std::size_t i = 0; i < m_; ++i) {
            if (i == p || alpha_[i] == 0.0)
                continue;
            double const f = alpha_[i];
            double* row = &inverse_[i * m_];
            for (std::size_t r = 0; r < m_; ++r)
                row[r] -= f * rowP[r];
        }
    }

    // The basis's inverse afresh (Gauss-Jordan with partial pivoting), and
    // the basic variables from it.
    void refresh()
    {
        sinceRefresh_ = 0;
        std::vector<double> a(m_ * m_, 0.0); // the basis, row-major
        for (std::size_t i = 0; i < m_; ++i) {
            std::size_t const v = basis_[i];
            if (v < n_) {
                for (std::size_t r = 0; r < m_; ++r)
                    a[r * m_ + i] = columns_[v * m_ + r];
            } else {
                std::size_t const r = (v - n_) % m_;
                a[r * m_ + i] = v < n_ + m_ ? 1.0 : -1.0;
            }
        }
        inverse_.assign(m_ * m_, 0.0);
        for (std::size_t i = 0; i < m_; ++i)
            inverse_[i * m_ + i] = 1.0;
        for (std::size_t c = 0; c < m_; ++c) {
            std::size_t best = c;
            for (std::size_t r = c + 1; r < m_; ++r)
                if (std::fabs(a[r * m_ + c]) > std::fabs(a[best * m_ + c]))
                    best = r;
            if (a[best * m_ + c] == 0.0)
                continue; // cannot be: each step keeps the basis regular
            if (best != c)
                for (std::size_t j = 0; j < m_; ++j) {
                    std::swap(a[c * m_ + j], a[best * m_ + j]);
                    std::swap(inverse_[c * m_ + j], inverse_[best * m_ + j]);
                }
            double const pivot = a[c * m_ + c];
            for (std::size_t j = 0; j < m_; ++j) {
                a[c * m_ + j] /= pivot;
                inverse_[c * m_ + j] /= pivot;
            }
            for (std::size_t r = 0; r < m_; ++r) {
                double const f = a[r * m_ + c];
                if (r == c || f == 0.0)
                    continue;
                for (std::size_t j = 0; j < m_; ++j) {
                    a[r * m_ + j] -= f * a[c * m_ + j];
                    inverse_[r * m_ + j] -= f * inverse_[c * m_ + j];
                }
            }
        }
        // x_B = B^-1 (b - sum over nonbasic columns of A_j x_j).
        std::vector<double> rest = b_;
        for (std::size_t v = 0; v < n_ + 2 * m_; ++v) {
            if (at_[v] == At::basic || x_[v] == 0.0)
                continue;
            if (v < n_) {
                for (std::size_t r = 0; r < m_; ++r)
                    rest[r] -= columns_[v * m_ + r] * x_[v];
            } else {
                std::size_t const r = (v - n_) % m_;
                rest[r] -= (v < n_ + m_ ? 1.0 : -1.0) * x_[v];
            }
        }
        for (std::size_t i = 0; i < m_; ++i) {
            double s = 0.0;
            for (std::size_t r = 0; r < m_; ++r)
                s += inverse_[i * m_ + r] * rest[r];
            x_[basis_[i]] = s;
        }
    }
};

FeasibilityProgramme::FeasibilityProgramme(FeasibilityProblem problem)
    : problem_(std::move(problem)), solver_(std::make_unique<Solver>(problem_))
{
}

FeasibilityProgramme::~FeasibilityProgramme() = default;

struct FeasibilityProgramme::Kept {
    Solver::State state;
};

void FeasibilityProgramme::keep()
{
    kept_ = std::make_unique<Kept>(Kept{solver_->state()});
}

void FeasibilityProgramme::resumeKept()
{
    if (kept_)
        solver_->resume(kept_->state);
}

Feasibility FeasibilityProgramme::solve(std::vector<bool> const& counted, double tolerance, long long pivotLimit)
{
    Feasibility answer;
    std::size_t const m = problem_.equations.size();
    std::size_t const n = problem_.variables;
    std::vector<bool> const all(m, true);
    solver_->count(counted.empty() ? all : counted);
    int limit = static_cast<int>(std::min<std::size_t>(50 * (n + 2 * m) + 1000, 1u << 30));
    if (pivotLimit > 0 && pivotLimit < limit)
        limit = static_cast<int>(pivotLimit);
    answer.solved = solver_->run(limit);
    answer.pivots = solver_->pivots;
    answer.point = solver_->point();
    answer.multipliers = solver_->duals();
    long double violation = 0.0L;
    for (std::size_t r = 0; r < m; ++r) {
        if (!counted.empty() && !counted[r])
            continue;
        long double s = -static_cast<long double>(problem_.rightSide[r]);
        for (std::size_t j = 0; j < n; ++j)
            s += static_cast<long double>(problem_.equations[r][j]) * answer.point[j];
        violation += std::fabs(s);
    }
    answer.violation = static_cast<double>(violation);
    answer.feasible = answer.solved && answer.violation <= tolerance;
    return answer;
}

Feasibility findFeasible(FeasibilityProblem const& problem, double tolerance, long long pivotLimit)
{
    return FeasibilityProgramme(problem).solve({}, tolerance, pivotLimit);
}

double certificateMarginOf(FeasibilityProblem const& problem, std::vector<double> const& y)
{
    std::size_t const m = problem.equations.size();
    long double reach = 0.0L, size = 0.0L, yb = 0.0L;
    for (std::size_t r = 0; r < m; ++r) {
        yb += static_cast<long double>(y[r]) * problem.rightSide[r];
        size += std::fabs(static_cast<long double>(y[r]) * problem.rightSide[r]);
    }
    for (std::size_t j = 0; j < problem.variables; ++j) {
        long double ya = 0.0L;
        for (std::size_t r = 0; r < m; ++r)
            ya += static_cast<long double>(y[r]) * problem.equations[r][j];
        if (ya == 0.0L)
            continue;
        double const bound = ya > 0.0L ? (problem.upper.empty() ? infinity : problem.upper[j])
                                       : (problem.lower.empty() ? 0.0 : problem.lower[j]);
        if (!std::isfinite(bound))
            return -infinity;
        reach += ya * bound;
        size += std::fabs(ya * bound);
    }
    if (!(size > 0.0L))
        return -infinity;
    return static_cast<double>((yb - reach) / size);
}

} // namespace qel
