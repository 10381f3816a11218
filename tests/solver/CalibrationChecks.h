#pragma once

// Calibration problems and the claims their answers are held to, measured
// here in long double from the returned weights and lambda, as a user
// checks them.

#include "CalibrateWeights.h"
#include "FeasibilityReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace calibration_checks {

struct Problem {
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::vector<double> features; // column-major
    std::vector<double> design;
    std::vector<double> scale;    // empty: every q 1
    std::vector<double> bounds;   // empty, [L U], or rows x 2
    std::vector<double> totals;

    qel::CalibrationProblemView view() const
    {
        qel::CalibrationProblemView v;
        v.features = features.data();
        v.rows = rows;
        v.cols = cols;
        v.design = design.data();
        v.designColumns = design.size() / rows;
        v.scale = scale.empty() ? nullptr : scale.data();
        v.bounds = bounds.empty() ? nullptr : bounds.data();
        v.boundsPerUnit = bounds.size() == 2 * rows && rows != 1;
        return v;
    }
    double x(std::size_t i, std::size_t k) const { return features[k * rows + i]; }
    double lower(std::size_t i) const
    {
        return bounds.empty() ? -INFINITY : bounds.size() == 2 ? bounds[0] : bounds[i];
    }
    double upper(std::size_t i) const
    {
        return bounds.empty() ? INFINITY : bounds.size() == 2 ? bounds[1] : bounds[rows + i];
    }
};

struct Solved {
    qel::CalibrationResult result;
    std::vector<double> w;
};

inline Solved solve(Problem const& p, std::string const& method, std::size_t threads = 0, int maxIterations = 100)
{
    Solved s;
    s.w.assign(p.rows, -7.0);
    qel::CalibrationOptions options;
    options.method = method;
    options.threads = threads;
    options.maxIterations = maxIterations;
    s.result = qel::calibrateWeights(p.view(), p.totals.data(), s.w.data(), options);
    return s;
}

// The largest |X(:,k)' w - T_k| / sum d |x_k|, in long double.
inline double residualOf(Problem const& p, std::vector<double> const& w)
{
    double worst = 0.0;
    for (std::size_t k = 0; k < p.cols; ++k) {
        long double met = 0.0L, size = 0.0L;
        for (std::size_t i = 0; i < p.rows; ++i) {
            met += static_cast<long double>(w[i]) * p.x(i, k);
            size += static_cast<long double>(p.design[i]) * std::fabs(p.x(i, k));
        }
        long double const miss = std::fabs(met - p.totals[k]);
        worst = std::max(worst, static_cast<double>(size > 0 ? miss / size : miss));
    }
    return worst;
}

// The distances' F, written here from their definitions.
inline long double inverseOf(std::string const& method, long double u, long double L, long double U)
{
    if (method == "raking")
        return std::exp(u);
    if (method == "logit") {
        long double const A = (U - L) / ((1 - L) * (U - 1));
        long double const e = std::exp(A * u);
        return (L * (U - 1) + U * (1 - L) * e) / ((U - 1) + (1 - L) * e);
    }
    return 1 + u;
}

// The optimum's conditions on the returned weights, lambda and bounds: the
// totals met (the dual gradient 0), every g rebuilt from lambda within its
// bounds, and complementarity: g at a bound only where F(u) lies beyond it.
inline void expectOptimal(Problem const& p, std::string const& method, Solved const& s, double residual = 1e-10)
{
    ASSERT_EQ(qel::CalibrationStatus::converged, s.result.status) << s.result.message;
    EXPECT_LE(residualOf(p, s.w), residual) << s.result.message;
    EXPECT_LE(s.result.residual, residual);
    bool const clipped = method != "logit";
    if (method == "logit") {
        EXPECT_EQ(0u, s.result.atLower + s.result.atUpper) << "logit's g at a bound with exit flag 1";
    }
    for (std::size_t i = 0; i < p.rows; ++i) {
        if (!(p.design[i] > 0.0)) {
            ASSERT_EQ(0.0, s.w[i]) << "row " << i;
            continue;
        }
        long double u = 0.0L;
        for (std::size_t k = 0; k < p.cols; ++k)
            u += static_cast<long double>(p.x(i, k)) * s.result.lambda[k];
        u *= p.scale.empty() ? 1.0L : p.scale[i];
        long double const L = p.lower(i), U = p.upper(i);
        long double const F = inverseOf(method, u, L, U);
        long double const g = s.w[i] / static_cast<long double>(p.design[i]);
        long double const expected = clipped ? std::min(std::max(F, L), U) : F;
        ASSERT_NEAR(static_cast<double>(expected), static_cast<double>(g), 1e-8 * std::max(1.0L, std::fabs(g)))
            << "row " << i;
        // w = d g rounds: g is within an ulp or two of its bound.
        long double const ulps = 4 * std::numeric_limits<double>::epsilon() * std::fabs(g);
        ASSERT_GE(g, L - ulps) << "row " << i;
        ASSERT_LE(g, U + ulps) << "row " << i;

    }
}

enum class Column { constant, category, continuous, skewed };

// n units: a constant column, then columns of the kinds (each category a
// set of indicator columns but its last level, so none depends on the
// constant), design weights 1 to 50, q from 0.5 to 2 where asked.
inline Problem generated(std::mt19937_64& random, std::size_t n, std::vector<Column> const& kinds, bool withScale)
{
    Problem p;
    p.rows = n;
    std::uniform_real_distribution<double> uniform;
    std::normal_distribution<double> normal;
    for (Column kind : kinds) {
        if (kind == Column::category) {
            std::size_t const levels = 2 + random() % 4;
            std::vector<std::size_t> level(n);
            for (std::size_t& l : level)
                l = random() % levels;
            for (std::size_t l = 0; l + 1 < levels; ++l)
                for (std::size_t i = 0; i < n; ++i)
                    p.features.push_back(level[i] == l ? 1.0 : 0.0);
            continue;
        }
        for (std::size_t i = 0; i < n; ++i) {
            double v = 1.0;
            if (kind == Column::continuous)
                v = 100.0 + 30.0 * normal(random);
            else if (kind == Column::skewed)
                v = std::exp(normal(random)) * 1e3;
            p.features.push_back(v);
        }
    }
    p.cols = p.features.size() / n;
    p.design.resize(n);
    for (double& d : p.design)
        d = 1.0 + 49.0 * uniform(random);
    if (withScale) {
        p.scale.resize(n);
        for (double& q : p.scale)
            q = 0.5 + 1.5 * uniform(random);
    }
    return p;
}

// Totals met by some g within [L, U]: g drawn inside, a share of the units
// at a bound, so that the optimum's bounds bind on about as many.
inline void totalsFrom(Problem& p, std::mt19937_64& random, double L, double U, double atBounds)
{
    std::uniform_real_distribution<double> uniform;
    p.totals.assign(p.cols, 0.0);
    for (std::size_t i = 0; i < p.rows; ++i) {
        double const r = uniform(random);
        double g = r < atBounds / 2 ? L : r < atBounds ? U : L + (U - L) * (0.25 + 0.5 * uniform(random));
        for (std::size_t k = 0; k < p.cols; ++k)
            p.totals[k] += p.design[i] * g * p.x(i, k);
    }
}

} // namespace calibration_checks
