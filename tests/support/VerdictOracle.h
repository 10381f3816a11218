#pragma once

// The true verdict on a weighting problem (rows f_i of K features, a prior
// q, targets t), decided apart from the solver and in long double: whether
// t lies in the relative interior of the hull of the rows with prior weight
// (1), on a face of it (2) or outside it (-1), and for an interior target
// the weights p_i = q_i exp(mu . f_i) / Z that meet it.
//
// How it decides. Each feature is seen from its target in units of its
// range over the rows with weight, x_ik = (f_ik - t_k) / range_k, so that
// the target is the origin. Then, in order:
//
// - a feature constant over the rows must equal its target, and is dropped;
// - a target beyond either end of a coordinate is outside, by comparisons
//   that are exact in the features' own coordinates;
// - the rows' affine hull: where the rows span fewer dimensions than there
//   are coordinates (a feature that is a combination of others, up to the
//   rounding of the data), a target within rounding of that hull is
//   projected into it, and one farther away is outside;
// - a target at an end of a coordinate lies on the face of the rows at that
//   end, and is decided among those rows alone (a face of a face, and so
//   on): on the boundary when the face reaches it, outside when not;
// - in one dimension a target strictly between the ends is inside;
// - otherwise a linear programme decides: the largest least weight s of a
//   combination of the rows that meets the target, max s subject to
//   sum y_i x_i = 0, sum y_i = 1, y_i >= s. s is allowed below 0, so that
//   its size tells how far outside a target lies as well as how deep
//   inside: s > 0 inside, s = 0 on a face, s < 0 outside. Where s is too
//   small for long double to tell from 0 and the target is a hair inside
//   an end of a feature, the point of that end's plane on the line from
//   the rows' centroid through the target decides: inside the face of the
//   rows there, the target is a combination of every row with positive
//   weight.
//
// The programme is a dense revised simplex with Bland's rule, its basis
// factored afresh at every step, so that no rounding accumulates.
//
// What it reports besides the verdict: the programme's s at the top level
// (the margin), and whether the verdict is settled, i.e. does not hang on
// rounding of the data as double holds it. A verdict is settled when it
// comes from exact comparisons in the features' own coordinates; when the
// programme's combination, mended for any rounding of the centred data in
// double, stays positive (inside, however small s: an outlier's weight
// bounds s, not the target's depth); when s <= -1e-13 (outside); and in
// every case only when no projection left a distance within rounding. A
// face that no end of a feature makes is never settled. A test skips
// unsettled cases as undecidable in double.
//
// The reference weights: where the rows with weight are affinely
// independent the targets alone fix them, by one linear solve; else damped
// Newton on the dual log sum q_i exp(mu . x_i), its steps judged by the
// dual's slope along them, and its end by how far one more step would move
// any row's log-weight, both unchanged by the features' units, so that
// rows far apart in one feature (an outlier) neither stop it early nor
// hold it back, and tiny weights are found to their own digits.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace verdict_oracle {

using Real = long double;

struct Truth {
    int flag = 0;              // 1 inside, 2 on a face, -1 outside
    Real margin = 0;           // the programme's s; -inf off the rows' affine hull
    bool settled = false;      // the verdict stands whatever the rounding of the data in double
    std::string how;           // what decided it
    std::vector<Real> weights; // flag 1: the weights of every row (0 without prior weight)
    Real lastStep = 0;         // the largest share of its size by which one more Newton step would
                               // move a log-weight (0 when solved directly)
};

namespace detail {

constexpr Real rankTolerance = 1e-11L;   // a direction thinner than this (in ranges) is rounding
constexpr Real clearThin = 1e-13L;       // ... and certainly rounding below this
constexpr Real clearThick = 1e-9L;       // ... and certainly the data's above this
constexpr Real faceTolerance = 1e-16L;   // |s| within this: on a face, for long double
constexpr Real settledMargin = 1e-13L;   // |s| from this on: decided whatever double's rounding

inline Real dot(Real const* a, Real const* b, std::size_t n)
{
    Real s = 0;
    for (std::size_t j = 0; j < n; ++j)
        s += a[j] * b[j];
    return s;
}

// A dense square matrix factored with partial pivoting, P A = L U.
class Lu {
public:
    // a: n x n, row-major. False when a pivot is 0.
    bool factor(std::vector<Real> a, std::size_t n)
    {
        n_ = n;
        lu_ = std::move(a);
        perm_.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            perm_[i] = i;
        for (std::size_t k = 0; k < n; ++k) {
            std::size_t best = k;
            for (std::size_t i = k + 1; i < n; ++i)
                if (std::fabs(lu_[i * n + k]) > std::fabs(lu_[best * n + k]))
                    best = i;
            if (lu_[best * n + k] == 0)
                return false;
            if (best != k) {
                for (std::size_t j = 0; j < n; ++j)
                    std::swap(lu_[k * n + j], lu_[best * n + j]);
                std::swap(perm_[k], perm_[best]);
            }
            for (std::size_t i = k + 1; i < n; ++i) {
                Real const l = lu_[i * n + k] / lu_[k * n + k];
                lu_[i * n + k] = l;
                for (std::size_t j = k + 1; j < n; ++j)
                    lu_[i * n + j] -= l * lu_[k * n + j];
            }
        }
        return true;
    }

    // A x = b.
    std::vector<Real> solve(std::vector<Real> const& b) const
    {
        std::size_t const n = n_;
        std::vector<Real> x(n);
        for (std::size_t i = 0; i < n; ++i) {
            Real s = b[perm_[i]];
            for (std::size_t j = 0; j < i; ++j)
                s -= lu_[i * n + j] * x[j];
            x[i] = s;
        }
        for (std::size_t i = n; i-- > 0;) {
            Real s = x[i];
            for (std::size_t j = i + 1; j < n; ++j)
                s -= lu_[i * n + j] * x[j];
            x[i] = s / lu_[i * n + i];
        }
        return x;
    }

    // A' y = c: U' w = c, L' v = w, y = P' v.
    std::vector<Real> solveTransposed(std::vector<Real> const& c) const
    {
        std::size_t const n = n_;
        std::vector<Real> w(n);
        for (std::size_t i = 0; i < n; ++i) {
            Real s = c[i];
            for (std::size_t j = 0; j < i; ++j)
                s -= lu_[j * n + i] * w[j];
            w[i] = s / lu_[i * n + i];
        }
        for (std::size_t i = n; i-- > 0;) {
            Real s = w[i];
            for (std::size_t j = i + 1; j < n; ++j)
                s -= lu_[j * n + i] * w[j];
            w[i] = s;
        }
        std::vector<Real> y(n);
        for (std::size_t i = 0; i < n; ++i)
            y[perm_[i]] = w[i];
        return y;
    }

private:
    std::size_t n_ = 0;
    std::vector<Real> lu_;
    std::vector<std::size_t> perm_;
};

// min c . x subject to A x = b, x >= 0, with b >= 0; A by columns. Phase
// one from a basis of artificial variables, phase two from its end;
// Bland's rule (the first improving column enters, ties leave by the least
// index), so that degenerate vertices, which every face target has, do
// not cycle.
struct LpAnswer {
    bool solved = false;
    std::vector<Real> x;
};

class Simplex {
public:
    Simplex(std::vector<std::vector<Real>> columns, std::vector<Real> b) : a_(std::move(columns)), b_(std::move(b))
    {
        rows_ = b_.size();
        real_ = a_.size();
        for (std::size_t i = 0; i < rows_; ++i) {
            std::vector<Real> e(rows_, 0);
            e[i] = 1;
            a_.push_back(e);
        }
        for (std::size_t i = 0; i < rows_; ++i)
            basis_.push_back(real_ + i);
    }

    LpAnswer minimise(std::vector<Real> const& cost)
    {
        LpAnswer answer;
        std::vector<Real> phaseOne(real_ + rows_, 0);
        for (std::size_t i = 0; i < rows_; ++i)
            phaseOne[real_ + i] = 1;
        if (!iterate(phaseOne, true))
            return answer;
        Real infeasibility = 0;
        for (std::size_t i = 0; i < rows_; ++i)
            if (basis_[i] >= real_)
                infeasibility += std::max<Real>(xB_[i], 0);
        if (infeasibility > 1e-14L)
            return answer;
        driveOutArtificials();
        std::vector<Real> full(real_ + rows_, 0);
        std::copy(cost.begin(), cost.end(), full.begin());
        if (!iterate(full, false))
            return answer;
        answer.solved = true;
        answer.x.assign(real_, 0);
        for (std::size_t i = 0; i < rows_; ++i)
            if (basis_[i] < real_)
                answer.x[basis_[i]] = std::max<Real>(xB_[i], 0);
        return answer;
    }

private:
    bool refactor()
    {
        std::vector<Real> m(rows_ * rows_);
        for (std::size_t i = 0; i < rows_; ++i)
            for (std::size_t j = 0; j < rows_; ++j)
                m[i * rows_ + j] = a_[basis_[j]][i];
        if (!lu_.factor(std::move(m), rows_))
            return false;
        xB_ = lu_.solve(b_);
        return true;
    }

    bool iterate(std::vector<Real> const& cost, bool artificialsMayEnter)
    {
        std::size_t const columns = artificialsMayEnter ? real_ + rows_ : real_;
        std::vector<bool> inBasis(real_ + rows_, false);
        for (std::size_t limit = 50 * (columns + rows_) + 1000; limit-- > 0;) {
            if (!refactor())
                return false;
            std::fill(inBasis.begin(), inBasis.end(), false);
            std::vector<Real> cB(rows_);
            for (std::size_t i = 0; i < rows_; ++i) {
                inBasis[basis_[i]] = true;
                cB[i] = cost[basis_[i]];
            }
            std::vector<Real> const y = lu_.solveTransposed(cB);
            Real ySize = 0;
            for (Real v : y)
                ySize = std::max(ySize, std::fabs(v));
            std::size_t entering = columns;
            for (std::size_t j = 0; j < columns && entering == columns; ++j) {
                if (inBasis[j])
                    continue;
                Real size = 0;
                for (Real v : a_[j])
                    size = std::max(size, std::fabs(v));
                Real const reduced = cost[j] - dot(y.data(), a_[j].data(), rows_);
                if (reduced < -1e-18L * (1 + std::fabs(cost[j]) + ySize * size))
                    entering = j;
            }
            if (entering == columns)
                return true;
            std::vector<Real> const d = lu_.solve(a_[entering]);
            Real dSize = 0;
            for (Real v : d)
                dSize = std::max(dSize, std::fabs(v));
            std::size_t leaving = rows_;
            Real best = std::numeric_limits<Real>::infinity();
            for (std::size_t i = 0; i < rows_; ++i) {
                if (!(d[i] > 1e-15L * dSize))
                    continue;
                Real const ratio = std::max<Real>(xB_[i], 0) / d[i];
                bool const tie = leaving < rows_ && std::fabs(ratio - best) <= 1e-18L * (1 + best);
                if ((tie && basis_[i] < basis_[leaving]) || (!tie && ratio < best)) {
                    best = tie ? std::min(best, ratio) : ratio;
                    leaving = i;
                }
            }
            if (leaving == rows_)
                return false; // unbounded: not for these programmes
            basis_[leaving] = entering;
        }
        return false;
    }

    // An artificial variable left in the basis at level 0 gives its place
    // to any column with weight in its row of the basis' inverse.
    void driveOutArtificials()
    {
        for (std::size_t i = 0; i < rows_; ++i) {
            if (basis_[i] < real_ || !refactor())
                continue;
            std::vector<Real> e(rows_, 0);
            e[i] = 1;
            std::vector<Real> const row = lu_.solveTransposed(e);
            std::size_t best = real_;
            Real bestSize = 1e-12L;
            for (std::size_t j = 0; j < real_; ++j) {
                if (std::find(basis_.begin(), basis_.end(), j) != basis_.end())
                    continue;
                Real const size = std::fabs(dot(row.data(), a_[j].data(), rows_));
                if (size > bestSize)
                    best = j, bestSize = size;
            }
            if (best < real_)
                basis_[i] = best;
        }
    }

    std::vector<std::vector<Real>> a_;
    std::vector<Real> b_;
    std::size_t rows_ = 0, real_ = 0;
    std::vector<std::size_t> basis_;
    std::vector<Real> xB_;
    Lu lu_;
};

// Points x_i in D dimensions, the target at the origin. exact: the
// coordinates are the features' own, their signs and zeros those of
// f_ik - t_k; else size_i bounds the rounding of point i (the norm it had
// before it was projected).
struct Cloud {
    std::size_t dims = 0;
    std::vector<std::vector<Real>> x;
    std::vector<Real> size;
    bool exact = true;
};

inline bool reliable(Cloud const& c, std::size_t i, std::size_t k)
{
    if (c.exact)
        return true;
    Real const v = c.x[i][k];
    return (v == 0 && c.size[i] == 0) || std::fabs(v) > 256 * LDBL_EPSILON * c.size[i];
}

inline Cloud dropCoordinate(Cloud const& c, std::size_t k, std::vector<std::size_t> const& points)
{
    Cloud out;
    out.dims = c.dims - 1;
    out.exact = c.exact;
    for (std::size_t i : points) {
        std::vector<Real> v;
        for (std::size_t j = 0; j < c.dims; ++j)
            if (j != k)
                v.push_back(c.x[i][j]);
        out.x.push_back(v);
        out.size.push_back(c.size[i]);
    }
    return out;
}

// The rows' affine hull by Gram-Schmidt with pivoting: the point farthest
// from the span so far adds the next direction, until every point is
// within the rank tolerance of the span.
struct Reduced {
    Cloud cloud;           // the points in coordinates of the hull's directions, or as they were
    bool projected = false;
    Real offHull = 0;      // the target's distance from the hull
    bool clear = true;     // no direction, and no distance, within a factor of rounding
};

inline Reduced reduce(Cloud const& c)
{
    std::size_t const m = c.x.size(), D = c.dims;
    std::vector<Real> centre(D, 0);
    for (auto const& p : c.x)
        for (std::size_t k = 0; k < D; ++k)
            centre[k] += p[k];
    for (Real& v : centre)
        v /= static_cast<Real>(m);
    std::vector<std::vector<Real>> residual(m, std::vector<Real>(D));
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t k = 0; k < D; ++k)
            residual[i][k] = c.x[i][k] - centre[k];
    std::vector<std::vector<Real>> basis;
    Reduced r;
    while (basis.size() < D) {
        std::size_t far = 0;
        Real farthest = -1;
        for (std::size_t i = 0; i < m; ++i) {
            Real const n = std::sqrt(dot(residual[i].data(), residual[i].data(), D));
            if (n > farthest)
                farthest = n, far = i;
        }
        if (farthest > clearThin && farthest < clearThick)
            r.clear = false;
        if (!(farthest > rankTolerance))
            break;
        std::vector<Real> b = residual[far];
        for (int twice = 0; twice < 2; ++twice)
            for (auto const& q : basis) {
                Real const along = dot(b.data(), q.data(), D);
                for (std::size_t k = 0; k < D; ++k)
                    b[k] -= along * q[k];
            }
        Real const n = std::sqrt(dot(b.data(), b.data(), D));
        for (Real& v : b)
            v /= n;
        for (auto& a : residual) {
            Real const along = dot(a.data(), b.data(), D);
            for (std::size_t k = 0; k < D; ++k)
                a[k] -= along * b[k];
        }
        basis.push_back(b);
    }
    if (basis.size() == D) {
        r.cloud = c;
        return r;
    }
    // The target (the origin) from the hull: -centre less its part along the hull.
    std::vector<Real> o(D);
    for (std::size_t k = 0; k < D; ++k)
        o[k] = -centre[k];
    for (int twice = 0; twice < 2; ++twice)
        for (auto const& q : basis) {
            Real const along = dot(o.data(), q.data(), D);
            for (std::size_t k = 0; k < D; ++k)
                o[k] -= along * q[k];
        }
    r.offHull = std::sqrt(dot(o.data(), o.data(), D));
    if (r.offHull > clearThin && r.offHull < clearThick)
        r.clear = false;
    r.projected = true;
    r.cloud.dims = basis.size();
    r.cloud.exact = false;
    for (std::size_t i = 0; i < m; ++i) {
        std::vector<Real> e;
        for (auto const& q : basis)
            e.push_back(dot(q.data(), c.x[i].data(), D));
        r.cloud.x.push_back(e);
        r.cloud.size.push_back(std::max(c.size[i], std::sqrt(dot(c.x[i].data(), c.x[i].data(), D))));
    }
    return r;
}

// max s: sum y_i x_i = 0, sum y_i = 1, y_i >= s, in the variables
// z_i = y_i - s >= 0 and sigma = m s = sigma+ - sigma-. NaN when the
// programme fails. y, when asked, gets the weights.
inline Real leastWeight(Cloud const& c, std::vector<Real>* y = nullptr)
{
    std::size_t const m = c.x.size(), D = c.dims;
    std::vector<std::vector<Real>> columns;
    std::vector<Real> mean(D + 1, 0);
    for (auto const& p : c.x) {
        std::vector<Real> col(p);
        col.push_back(1);
        for (std::size_t k = 0; k <= D; ++k)
            mean[k] += col[k];
        columns.push_back(col);
    }
    for (Real& v : mean)
        v /= static_cast<Real>(m);
    std::vector<Real> minus(mean);
    for (Real& v : minus)
        v = -v;
    columns.push_back(mean);
    columns.push_back(minus);
    std::vector<Real> b(D + 1, 0);
    b[D] = 1;
    std::vector<Real> cost(m + 2, 0);
    cost[m] = -1;
    cost[m + 1] = 1;
    Simplex lp(std::move(columns), std::move(b));
    LpAnswer const a = lp.minimise(cost);
    if (!a.solved)
        return std::numeric_limits<Real>::quiet_NaN();
    Real const s = (a.x[m] - a.x[m + 1]) / static_cast<Real>(m);
    if (y) {
        y->resize(m);
        for (std::size_t i = 0; i < m; ++i)
            (*y)[i] = a.x[i] + s;
    }
    return s;
}

struct Judged {
    int flag = 0;
    bool settled = false;
    std::string how;
};

inline Judged classify(Cloud c, bool hullKnown = false);

// The weighted moments sum y_i a_i a_i' scaled to a unit diagonal, so
// that a row of tiny weight far out leaves the factorisation its digits.
class Moments {
public:
    Moments(Cloud const& h, std::vector<Real> const& y) : h_(h), A_(h.dims + 1), scale_(A_)
    {
        std::vector<Real> moment(A_ * A_, 0);
        for (std::size_t i = 0; i < h.x.size(); ++i)
            for (std::size_t k = 0; k < A_; ++k)
                for (std::size_t l = 0; l < A_; ++l)
                    moment[k * A_ + l] += y[i] * a(i, k) * a(i, l);
        ok_ = true;
        for (std::size_t k = 0; k < A_; ++k) {
            ok_ = ok_ && moment[k * A_ + k] > 0;
            scale_[k] = ok_ ? 1 / std::sqrt(moment[k * A_ + k]) : 1;
        }
        for (std::size_t k = 0; k < A_; ++k)
            for (std::size_t l = 0; l < A_; ++l)
                moment[k * A_ + l] *= scale_[k] * scale_[l];
        ok_ = ok_ && lu_.factor(std::move(moment), A_);
    }

    bool ok() const { return ok_; }
    Real a(std::size_t i, std::size_t k) const { return k < h_.dims ? h_.x[i][k] : Real(1); }

    // The mend's share a_i . l of each row for a miss r (A values).
    std::vector<Real> shares(std::vector<Real> r) const
    {
        for (std::size_t k = 0; k < A_; ++k)
            r[k] *= scale_[k];
        std::vector<Real> l = lu_.solve(r);
        for (std::size_t k = 0; k < A_; ++k)
            l[k] *= scale_[k];
        std::vector<Real> out(h_.x.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = dot(l.data(), &h_.x[i][0], h_.dims) + l[h_.dims];
        return out;
    }

private:
    Cloud const& h_;
    std::size_t A_;
    std::vector<Real> scale_;
    Lu lu_;
    bool ok_ = false;
};

// Whether positive weights y that meet the target up to rounding prove it
// inside, and would whatever double's rounding of the centred data (2^-53
// of each value; for projected points also the projection's rounding):
// for every miss within those bounds, the weights mended to meet the
// target exactly stay positive. The mend of a miss r is y_i (a_i . l),
// a_i = (x_i, 1), where (sum y_i a_i a_i') l = (r, 0); its share of y_i is
// bounded over the misses, coordinate by coordinate, at most 1/2.
inline bool certifiedInside(Cloud const& h, std::vector<Real> y)
{
    std::size_t const m = h.x.size(), D = h.dims;
    if (!std::all_of(y.begin(), y.end(), [](Real v) { return v > 0; }))
        return false;
    // The programme's weights miss by its rounding, which is absolute, and
    // a row of tiny weight may lose all of its digits: mended first, so
    // that the miss is the rounding of the sums alone.
    for (int mend = 0; mend < 4; ++mend) {
        Moments const moments(h, y);
        if (!moments.ok())
            return false;
        std::vector<Real> miss(D + 1, 0);
        for (std::size_t i = 0; i < m; ++i) {
            for (std::size_t k = 0; k < D; ++k)
                miss[k] -= y[i] * h.x[i][k];
            miss[D] -= y[i];
        }
        miss[D] += 1;
        std::vector<Real> const share = moments.shares(miss);
        for (std::size_t i = 0; i < m; ++i) {
            if (!(share[i] > -0.5L))
                return false;
            y[i] *= 1 + share[i];
        }
    }
    Moments const moments(h, y);
    if (!moments.ok())
        return false;
    std::vector<Real> worst(m, 0);
    for (std::size_t k = 0; k < D; ++k) {
        Real miss = 0, spread = 0;
        for (std::size_t i = 0; i < m; ++i) {
            miss += y[i] * h.x[i][k];
            spread += y[i] * (0x1p-52L * std::fabs(h.x[i][k]) + (h.exact ? 0 : 256 * LDBL_EPSILON * h.size[i]));
        }
        std::vector<Real> unit(D + 1, 0);
        unit[k] = std::fabs(miss) + spread;
        std::vector<Real> const share = moments.shares(unit);
        for (std::size_t i = 0; i < m; ++i)
            worst[i] += std::fabs(share[i]);
    }
    return std::all_of(worst.begin(), worst.end(), [](Real v) { return v <= 0.5L; });
}

// A target a hair inside an end of a coordinate, where the least weight is
// too small for long double to tell from 0: with the rows' centroid c at
// the inner side, the point p of the end's plane with t = (1 - a) p + a c.
// Where p is inside the face of the rows at that end, t is a combination
// of every row with positive weight: inside, whatever the hair.
inline Judged nearAnEnd(Cloud const& h)
{
    std::size_t const m = h.x.size(), D = h.dims;
    std::vector<Real> centre(D, 0);
    for (auto const& p : h.x)
        for (std::size_t k = 0; k < D; ++k)
            centre[k] += p[k] / static_cast<Real>(m);
    std::size_t best = D;
    Real bestGap = std::numeric_limits<Real>::infinity(), end = 0;
    for (std::size_t k = 0; k < D; ++k) {
        Real lo = h.x[0][k], hi = h.x[0][k];
        for (auto const& p : h.x)
            lo = std::min(lo, p[k]), hi = std::max(hi, p[k]);
        if (-lo < bestGap)
            best = k, bestGap = -lo, end = lo;
        if (hi < bestGap)
            best = k, bestGap = hi, end = hi;
    }
    Real const a = end / (end - centre[best]);
    std::vector<Real> p(D);
    for (std::size_t k = 0; k < D; ++k)
        p[k] = -a * centre[k] / (1 - a);
    Cloud face;
    face.dims = D - 1;
    face.exact = false;
    for (std::size_t i = 0; i < m; ++i) {
        if (h.x[i][best] != end)
            continue;
        std::vector<Real> v;
        Real size = 0;
        for (std::size_t k = 0; k < D; ++k) {
            if (k == best)
                continue;
            v.push_back(h.x[i][k] - p[k]);
            size = std::max(size, std::fabs(h.x[i][k]) + std::fabs(p[k]));
        }
        face.x.push_back(v);
        face.size.push_back(size);
    }
    Judged const sub = classify(face);
    if (sub.flag != 1)
        return {0, false, ""};
    return {1, sub.settled, "a hair inside the face at an end of coordinate " + std::to_string(best) + ": " + sub.how};
}

// hullKnown: c is already in coordinates of its rows' affine hull.
inline Judged classify(Cloud c, bool hullKnown)
{
    std::size_t const m = c.x.size();
    // Beyond an end of a coordinate.
    for (std::size_t k = 0; k < c.dims; ++k) {
        std::size_t lo = 0, hi = 0;
        for (std::size_t i = 1; i < m; ++i) {
            if (c.x[i][k] < c.x[lo][k])
                lo = i;
            if (c.x[i][k] > c.x[hi][k])
                hi = i;
        }
        if (c.x[lo][k] > 0)
            return {-1, reliable(c, lo, k), "beyond the least value of coordinate " + std::to_string(k)};
        if (c.x[hi][k] < 0)
            return {-1, reliable(c, hi, k), "beyond the largest value of coordinate " + std::to_string(k)};
    }
    // Coordinates constant at the target are met by every row.
    for (std::size_t k = c.dims; k-- > 0;) {
        bool constant = true;
        for (auto const& p : c.x)
            constant = constant && p[k] == 0;
        if (constant) {
            std::vector<std::size_t> all(m);
            for (std::size_t i = 0; i < m; ++i)
                all[i] = i;
            c = dropCoordinate(c, k, all);
        }
    }
    if (c.dims == 0)
        return {1, true, "every row is the target"};

    bool clear = true;
    if (!hullKnown) {
        Reduced const r = reduce(c);
        if (r.offHull > rankTolerance)
            return {-1, r.clear, "off the rows' affine hull"};
        if (r.projected) {
            Judged sub = classify(r.cloud, true);
            sub.settled = sub.settled && r.clear;
            sub.how = "in the rows' affine hull of " + std::to_string(r.cloud.dims) + " dimensions: " + sub.how;
            return sub;
        }
        clear = r.clear;
    }
    Cloud const& h = c;

    // At an end of a coordinate: the face of the rows there decides.
    for (std::size_t k = 0; k < h.dims; ++k) {
        std::vector<std::size_t> face;
        bool atLow = true, atHigh = true, sure = true;
        for (std::size_t i = 0; i < m; ++i) {
            Real const v = h.x[i][k];
            atLow = atLow && v >= 0;
            atHigh = atHigh && v <= 0;
            if (v == 0)
                face.push_back(i), sure = sure && reliable(h, i, k);
        }
        if (!atLow && !atHigh)
            continue;
        Judged sub = classify(dropCoordinate(h, k, face));
        std::string const where = std::string(atLow ? "least" : "largest") + " value of coordinate " + std::to_string(k);
        if (sub.flag == -1)
            return {-1, clear && sure && sub.settled, "on the face at the " + where + ", beyond it: " + sub.how};
        return {2, clear && sure && sub.settled, "on the face at the " + where + ": " + sub.how};
    }
    if (h.dims == 1) {
        bool sure = clear;
        for (std::size_t i = 0; i < m; ++i)
            sure = sure && reliable(h, i, 0);
        return {1, sure, "strictly between the ends"};
    }
    std::vector<Real> y;
    Real const s = leastWeight(h, &y);
    if (std::isnan(s))
        return {0, false, "the linear programme failed"};
    char number[32];
    std::snprintf(number, sizeof number, "%.3Lg", s);
    std::string const text = std::string("least weight ") + number;
    if (s > 0 && certifiedInside(h, y))
        return {1, clear, text + ", a combination of every row that rounding cannot undo"};
    if (h.exact) {
        Judged const near = nearAnEnd(h);
        if (near.flag == 1)
            return near;
    }
    if (s > faceTolerance)
        return {1, false, text};
    if (s < -faceTolerance)
        return {-1, clear && s <= -settledMargin, text};
    return {2, false, text + ", a face"};
}

// log q_i + mu . x_i, their log-sum-exp, the weights, their mean and
// covariance.
struct Dual {
    Real value = 0;
    std::vector<Real> p, gradient, hessian;
};

inline Dual evaluate(Cloud const& c, std::vector<Real> const& logq, std::vector<Real> const& mu, bool full)
{
    std::size_t const m = c.x.size(), D = c.dims;
    std::vector<Real> a(m);
    Real top = -std::numeric_limits<Real>::infinity();
    for (std::size_t i = 0; i < m; ++i) {
        a[i] = logq[i] + dot(mu.data(), c.x[i].data(), D);
        top = std::max(top, a[i]);
    }
    Dual d;
    Real z = 0;
    d.p.resize(m);
    for (std::size_t i = 0; i < m; ++i)
        z += d.p[i] = std::exp(a[i] - top);
    d.value = top + std::log(z);
    if (!full)
        return d;
    for (Real& w : d.p)
        w /= z;
    d.gradient.assign(D, 0);
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t k = 0; k < D; ++k)
            d.gradient[k] += d.p[i] * c.x[i][k];
    d.hessian.assign(D * D, 0);
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t k = 0; k < D; ++k)
            for (std::size_t l = 0; l <= k; ++l)
                d.hessian[k * D + l] += d.p[i] * (c.x[i][k] - d.gradient[k]) * (c.x[i][l] - d.gradient[l]);
    for (std::size_t k = 0; k < D; ++k)
        for (std::size_t l = 0; l < k; ++l)
            d.hessian[l * D + k] = d.hessian[k * D + l];
    return d;
}

// The Newton step -H^-1 g by Cholesky on the Hessian scaled to a unit
// diagonal, with a ridge where that fails.
inline std::vector<Real> newtonStep(Dual const& d, std::size_t D)
{
    std::vector<Real> scale(D);
    for (std::size_t k = 0; k < D; ++k) {
        Real const v = d.hessian[k * D + k];
        scale[k] = v > 0 ? 1 / std::sqrt(v) : 1;
    }
    for (Real ridge = 0;; ridge = ridge == 0 ? 1e-18L : ridge * 100) {
        std::vector<Real> l(D * D, 0);
        bool ok = true;
        for (std::size_t k = 0; k < D && ok; ++k) {
            for (std::size_t j = 0; j <= k; ++j) {
                Real s = d.hessian[k * D + j] * scale[k] * scale[j] + (j == k ? ridge : 0);
                for (std::size_t i = 0; i < j; ++i)
                    s -= l[k * D + i] * l[j * D + i];
                if (j == k) {
                    if (!(s > 1e-30L)) {
                        ok = false;
                        break;
                    }
                    l[k * D + k] = std::sqrt(s);
                } else {
                    l[k * D + j] = s / l[j * D + j];
                }
            }
        }
        if (!ok)
            continue;
        std::vector<Real> v(D);
        for (std::size_t k = 0; k < D; ++k) {
            Real s = -d.gradient[k] * scale[k];
            for (std::size_t i = 0; i < k; ++i)
                s -= l[k * D + i] * v[i];
            v[k] = s / l[k * D + k];
        }
        for (std::size_t k = D; k-- > 0;) {
            Real s = v[k];
            for (std::size_t i = k + 1; i < D; ++i)
                s -= l[i * D + k] * v[i];
            v[k] = s / l[k * D + k];
        }
        for (std::size_t k = 0; k < D; ++k)
            v[k] *= scale[k];
        return v;
    }
}

// The weights of an interior target: by the constraints alone where the
// rows are affinely independent, else by damped Newton on the dual.
inline std::vector<Real> referenceWeights(Cloud const& c, std::vector<Real> const& logq, Real& lastStep)
{
    std::size_t const m = c.x.size(), D = c.dims;
    lastStep = 0;
    if (m == D + 1) {
        std::vector<Real> a((D + 1) * (D + 1));
        for (std::size_t k = 0; k <= D; ++k)
            for (std::size_t i = 0; i < m; ++i)
                a[k * m + i] = k < D ? c.x[i][k] : 1;
        Lu lu;
        if (lu.factor(a, m)) {
            std::vector<Real> b(m, 0);
            b[D] = 1;
            std::vector<Real> y = lu.solve(b);
            // Refined, so that a small weight, which elimination leaves as
            // a difference of weights near 1, keeps its own digits.
            for (int refine = 0; refine < 3; ++refine) {
                std::vector<Real> r(b);
                for (std::size_t k = 0; k < m; ++k)
                    for (std::size_t i = 0; i < m; ++i)
                        r[k] -= a[k * m + i] * y[i];
                std::vector<Real> const dy = lu.solve(r);
                for (std::size_t i = 0; i < m; ++i)
                    y[i] += dy[i];
            }
            if (std::all_of(y.begin(), y.end(), [](Real v) { return v > 0; }))
                return y;
        }
    }
    // The dual is convex, so a step along Newton's direction lowers it up to
    // where its slope along the step turns positive: a step is judged by
    // that slope, which rounding of the value cannot hide. While the slope
    // at the full step is still negative the step is doubled, which takes
    // an iterate that one far row's weight holds back past it in a few
    // steps.
    std::vector<Real> mu(D, 0);
    Dual d = evaluate(c, logq, mu, true);
    auto along = [&](Real alpha, std::vector<Real> const& delta, Dual& at) {
        std::vector<Real> trial(mu);
        for (std::size_t k = 0; k < D; ++k)
            trial[k] += alpha * delta[k];
        at = evaluate(c, logq, trial, true);
        return dot(at.gradient.data(), delta.data(), D);
    };
    // The end: when a full step would change no row's log-weight by more
    // than 1e-18 of its size, so that a tiny weight is found to its own
    // digits as well (the decrement, the dual's gain, can be far below
    // rounding while an outlier's weight is still wrong by a factor e^100).
    Real best = std::numeric_limits<Real>::infinity();
    for (int step = 0, stale = 0; step < 20000 && stale < 50; ++step) {
        std::vector<Real> const delta = newtonStep(d, D);
        Real change = 0;
        for (std::size_t i = 0; i < m; ++i) {
            Real moved = 0, size = 1;
            for (std::size_t k = 0; k < D; ++k) {
                moved += delta[k] * (c.x[i][k] - d.gradient[k]);
                size += std::fabs(mu[k] * c.x[i][k]);
            }
            change = std::max(change, std::fabs(moved) / size);
        }
        lastStep = change;
        if (!(change > 1e-18L))
            break;
        stale = change < best ? 0 : stale + 1;
        best = std::min(best, change);
        Dual at;
        Real alpha = 1;
        if (along(alpha, delta, at) <= 0) {
            Dual further;
            while (alpha < 0x1p60L && along(2 * alpha, delta, further) < 0)
                alpha *= 2, at = std::move(further);
        } else {
            do
                alpha /= 2;
            while (alpha > 0x1p-60L && along(alpha, delta, at) > 0);
            if (!(alpha > 0x1p-60L))
                break;
        }
        for (std::size_t k = 0; k < D; ++k)
            mu[k] += alpha * delta[k];
        d = std::move(at);
    }
    return d.p;
}

} // namespace detail

// The verdict on targets for rows of features (rows x cols, column-major)
// under a prior (null: uniform); see the top of this file.
inline Truth judge(double const* features, std::size_t rows, std::size_t cols, double const* prior,
                   double const* targets)
{
    using namespace detail;
    Truth truth;
    std::vector<std::size_t> carrying;
    for (std::size_t i = 0; i < rows; ++i)
        if (!prior || prior[i] > 0)
            carrying.push_back(i);
    std::size_t const m = carrying.size();
    Cloud top;
    top.x.assign(m, {});
    top.size.assign(m, 0);
    for (std::size_t k = 0; k < cols; ++k) {
        double lo = INFINITY, hi = -INFINITY;
        for (std::size_t i : carrying) {
            lo = std::min(lo, features[k * rows + i]);
            hi = std::max(hi, features[k * rows + i]);
        }
        if (lo == hi) {
            if (lo != targets[k]) {
                truth.flag = -1;
                truth.margin = -std::numeric_limits<Real>::infinity();
                truth.settled = true;
                truth.how = "feature " + std::to_string(k) + " is constant, away from its target";
                return truth;
            }
            continue;
        }
        Real const range = static_cast<Real>(hi) - lo;
        for (std::size_t j = 0; j < m; ++j)
            top.x[j].push_back((static_cast<Real>(features[k * rows + carrying[j]]) - targets[k]) / range);
        ++top.dims;
    }
    Judged const j = classify(top);
    truth.flag = j.flag;
    truth.settled = j.settled;
    truth.how = j.how;

    if (top.dims == 0) {
        truth.margin = 1 / static_cast<Real>(m);
    } else {
        Reduced const r = reduce(top);
        truth.margin = r.offHull > rankTolerance ? -std::numeric_limits<Real>::infinity() : leastWeight(r.cloud);
        if (truth.flag == 1) {
            std::vector<Real> logq(m);
            for (std::size_t i = 0; i < m; ++i)
                logq[i] = prior ? std::log(static_cast<Real>(prior[carrying[i]])) : 0;
            std::vector<Real> const y = referenceWeights(r.cloud, logq, truth.lastStep);
            truth.weights.assign(rows, 0);
            for (std::size_t i = 0; i < m; ++i)
                truth.weights[carrying[i]] = y[i];
        }
    }
    if (top.dims == 0 && truth.flag == 1) {
        Real total = 0;
        for (std::size_t i : carrying)
            total += prior ? prior[i] : 1;
        truth.weights.assign(rows, 0);
        for (std::size_t i : carrying)
            truth.weights[i] = (prior ? prior[i] : 1) / total;
    }
    return truth;
}

} // namespace verdict_oracle
