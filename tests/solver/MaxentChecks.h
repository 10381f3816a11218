#pragma once

// Problems for maxentWeights and the claims its answers are held to,
// measured here in long double from the weights alone, as a user checks
// them.

#include "MaxentWeights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <utility>
#include <vector>

namespace maxent_checks {

struct Problem {
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::vector<double> features; // column-major
    std::vector<double> prior;    // empty: uniform

    qel::MaxentProblemView view() const
    {
        return {features.data(), rows, cols, prior.empty() ? nullptr : prior.data()};
    }
    double at(std::size_t i, std::size_t k) const { return features[k * rows + i]; }
    bool carries(std::size_t i) const { return prior.empty() || prior[i] > 0.0; }
};

// A problem from its rows, each the features of one row.
inline Problem fromRows(std::vector<std::vector<double>> const& rows, std::vector<double> prior = {})
{
    Problem p;
    p.rows = rows.size();
    p.cols = rows.empty() ? 0 : rows[0].size();
    p.features.resize(p.rows * p.cols);
    for (std::size_t i = 0; i < p.rows; ++i)
        for (std::size_t k = 0; k < p.cols; ++k)
            p.features[k * p.rows + i] = rows[i][k];
    p.prior = std::move(prior);
    return p;
}

struct Solved {
    qel::MaxentResult result;
    std::vector<double> p;
};

inline Solved solve(Problem const& problem, std::vector<double> const& targets, qel::MaxentOptions options = {})
{
    Solved s;
    s.p.assign(problem.rows, -1.0);
    s.result = qel::maxentWeights(problem.view(), targets.data(), s.p.data(), options);
    return s;
}

// The weighted mean of each feature as a share of its range away from its
// target, and the sum of the weights.
struct Measured {
    long double total = 0.0L;
    double worstResidual = 0.0;
};

inline Measured measure(Problem const& problem, std::vector<double> const& targets, std::vector<double> const& p)
{
    Measured m;
    for (double w : p)
        m.total += w;
    for (std::size_t k = 0; k < problem.cols; ++k) {
        long double moment = 0.0L;
        double lo = INFINITY, hi = -INFINITY;
        for (std::size_t i = 0; i < problem.rows; ++i) {
            moment += static_cast<long double>(p[i]) * (static_cast<long double>(problem.at(i, k)) - targets[k]);
            if (!problem.carries(i))
                continue;
            lo = std::min(lo, problem.at(i, k));
            hi = std::max(hi, problem.at(i, k));
        }
        long double const span = static_cast<long double>(hi) - lo;
        double const share = span > 0 ? static_cast<double>(std::fabs(moment) / span) : static_cast<double>(std::fabs(moment));
        m.worstResidual = std::max(m.worstResidual, share);
    }
    return m;
}

// An answer with the targets met: weights of a sum 1 within 1e-13, none
// negative, none where the prior is 0, the residual within tolerance, and
// the residual reported honestly.
inline void expectMet(Problem const& problem, std::vector<double> const& targets, Solved const& s, double tolerance)
{
    Measured const m = measure(problem, targets, s.p);
    EXPECT_NEAR(1.0, static_cast<double>(m.total), 1e-13);
    EXPECT_LE(m.worstResidual, tolerance) << s.result.message;
    EXPECT_LE(s.result.residual, tolerance) << s.result.message;
    for (std::size_t i = 0; i < problem.rows; ++i) {
        ASSERT_GE(s.p[i], 0.0) << "row " << i;
        if (!problem.carries(i)) {
            ASSERT_EQ(0.0, s.p[i]) << "row " << i << " has no prior weight";
        }
    }
}

enum class Kind { normal, uniform, skewed, binary };

// n rows of K features of a kind, in units scale and offset apart per
// feature; a prior of random positive weights when asked.
inline Problem generated(std::mt19937_64& random, std::size_t n, std::size_t K, Kind kind, bool withPrior)
{
    Problem p;
    p.rows = n;
    p.cols = K;
    p.features.resize(n * K);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform;
    std::uniform_int_distribution<int> exponent(-6, 6);
    for (std::size_t k = 0; k < K; ++k) {
        // Units from 1e-6 to 1e6, offsets up to 500 times the spread.
        double const scale = std::pow(10.0, exponent(random));
        double const offset = scale * std::pow(10.0, exponent(random) / 2) * (uniform(random) - 0.5) * 100.0;
        for (std::size_t i = 0; i < n; ++i) {
            double v = 0.0;
            switch (kind) {
            case Kind::normal: v = normal(random); break;
            case Kind::uniform: v = uniform(random); break;
            case Kind::skewed: v = std::exp(1.5 * normal(random)); break;
            case Kind::binary: v = uniform(random) < 0.3 ? 1.0 : 0.0; break;
            }
            p.features[k * n + i] = offset + scale * v;
        }
    }
    if (withPrior) {
        p.prior.resize(n);
        for (double& q : p.prior)
            q = 0.05 + uniform(random);
    }
    return p;
}

// Targets strictly inside the rows' hull: the means under random positive
// weights times the prior.
inline std::vector<double> interiorTargets(std::mt19937_64& random, Problem const& p)
{
    std::uniform_real_distribution<double> uniform(0.1, 1.0);
    std::vector<long double> w(p.rows);
    long double total = 0.0L;
    for (std::size_t i = 0; i < p.rows; ++i) {
        w[i] = uniform(random) * (p.prior.empty() ? 1.0 : p.prior[i]);
        total += w[i];
    }
    std::vector<double> t(p.cols);
    for (std::size_t k = 0; k < p.cols; ++k) {
        long double s = 0.0L;
        for (std::size_t i = 0; i < p.rows; ++i)
            s += w[i] * p.at(i, k);
        t[k] = static_cast<double>(s / total);
    }
    return t;
}

} // namespace maxent_checks
