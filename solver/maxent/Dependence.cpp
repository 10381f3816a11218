// What the rows of a level decide before any step: each column's extent
// over them, the columns constant over the rows, and those that are
// combinations of others (dropped, or contradicting the others).

#include "Level.h"

#include "Directions.h"
#include "GramRegression.h"
#include "Tolerances.h"

#include <cmath>

namespace qel::maxent {

// Whether a row with weight has column a's target itself: an end of the
// column at the target in d may be a value beside it that the scale took
// to 0 (a target an ulp from the end).
bool Level::holdsTarget(std::size_t a) const
{
    double const t = g_.centrings[a].target();
    for (std::size_t i = 0; i < rows_.rows; ++i)
        if (rows_.carries(i) && rows_.feature(i, a) == t)
            return true;
    return false;
}

void Level::analyse()
{
    std::size_t const A = g_.centrings.size();
    // Each column's extent over the rows, in d: at the top the centrings'
    // ends, the values' least and largest.
    std::vector<double> lowest(A), highest(A);
    if (!rows_.mapped()) {
        for (std::size_t a : columns_) {
            lowest[a] = g_.centrings[a].lowest();
            highest[a] = g_.centrings[a].highest();
        }
    } else {
        for (std::size_t a : columns_) {
            Extent const e = extentOf(g_, rows_, unit(A, a, 1.0));
            lowest[a] = e.lowest;
            highest[a] = e.highest;
        }
    }
    std::vector<std::size_t> varying;
    for (std::size_t a : columns_) {
        if (highest[a] < 0.0 || lowest[a] > 0.0) {
            if (!decided_)
                decided_ = noWeighting(unit(A, a, highest[a] < 0.0 ? 1.0 : -1.0),
                                       Reason::targetBeyondRows);
        } else if (lowest[a] == highest[a] && !holdsTarget(a)) {
            // Every row at one value beside the target, which the scale
            // took to 0 in d: no weighting of these rows reaches it.
            double beside = 0.0;
            for (std::size_t i = 0; i < rows_.rows && beside == 0.0; ++i)
                if (rows_.carries(i))
                    beside = rows_.feature(i, a) < g_.centrings[a].target() ? 1.0 : -1.0;
            if (!decided_)
                decided_ = noWeighting(unit(A, a, beside), Reason::targetBeyondRows);
        } else if (lowest[a] == highest[a]) {
            normals_.push_back(unit(A, a, 1.0)); // every row at the target
        } else {
            varying.push_back(a);
            if (!end_ && (highest[a] == 0.0 || lowest[a] == 0.0) && holdsTarget(a))
                end_ = std::make_pair(a, highest[a] == 0.0 ? 1.0 : -1.0);
        }
    }
    if (decided_ || varying.empty()) {
        kept_ = varying;
        return;
    }

    // Columns that are combinations of those before them: candidates from
    // the covariance under the prior, confirmed over the rows; a candidate
    // the rows refute joins the basis the later ones are regressed on.
    prepareEvaluator(varying);
    std::size_t const k = varying.size();
    std::vector<double> const& h = start_.hessian;
    std::vector<std::size_t> basis;
    std::vector<bool> keep(k, true);
    for (std::size_t j = 0; j < k; ++j) {
        // Each column factors the basis afresh: some 100 ms in all at 200
        // features, too long between two asks about Ctrl-C.
        if (j != 0)
            interruptPoint();
        std::size_t const r = basis.size();
        double const variance = h[j * k + j];
        GramRegression const regression = regressOn(h, k, basis, j);
        if (!regression.factored) {
            basis.push_back(j);
            continue;
        }
        std::vector<double> const& beta = regression.coefficients;
        if (variance > 0.0 && regression.unexplained > dependentShare * variance) {
            basis.push_back(j);
            continue;
        }
        std::vector<double> normal(A, 0.0); // d_j minus its regression on the basis
        normal[varying[j]] = 1.0;
        for (std::size_t m = 0; m < r; ++m)
            normal[varying[basis[m]]] = -beta[m];
        Extent const e = extentOf(g_, rows_, normal);
        double const size = norm1(normal);
        if (!(e.highest - e.lowest <= onPlane * size)) {
            basis.push_back(j); // not constant over the rows after all: a constraint of its own
            continue;
        }
        keep[j] = false;
        dependent_.push_back(varying[j]);
        if (!decided_ && (e.highest < -separation * size || e.lowest > separation * size)) {
            if (e.lowest > 0.0)
                for (double& v : normal)
                    v = -v;
            decided_ = noWeighting(normal, Reason::dependentContradicts);
        }
        normals_.push_back(std::move(normal));
    }
    for (std::size_t j = 0; j < k; ++j)
        if (keep[j])
            kept_.push_back(varying[j]);
    if (kept_.size() != k && !decided_)
        prepareEvaluator(kept_);
}

} // namespace qel::maxent
