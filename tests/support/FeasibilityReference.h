#pragma once

// A feasibility programme of the tests' own, apart from the solver's: a
// tableau simplex in long double over the variables' offsets from their
// lower bounds, each with an explicit slack row, and Bland's rule. It judges
// the verdicts of calibrateWeights in the tests and the fuzzer.

#include <cmath>
#include <cstddef>
#include <vector>

namespace feasibility_reference {

// Whether some w with L_i d_i <= w_i <= U_i d_i meets X' w = T, decided by
// a tableau simplex of its own in long double: w = lo + v, v in [0, hi - lo]
// as the variable with an explicit slack row each, artificials for the
// equalities, Bland's rule. Returns the first phase's least sum of
// artificials over the totals' size (0: feasible).
inline double infeasibility(std::vector<double> const& x, std::size_t n, std::size_t K, std::vector<double> const& d,
                            std::vector<double> const& totals, std::vector<double> const& lo,
                            std::vector<double> const& hi)
{
    // Rows: K equalities, then n rows v_i + s_i = hi_i - lo_i.
    // Columns: v (n), s (n), artificials (K + n).
    std::size_t const m = K + n, cols = 2 * n + m;
    std::vector<std::vector<long double>> t(m, std::vector<long double>(cols + 1, 0.0L));
    long double size = 0.0L;
    for (std::size_t k = 0; k < K; ++k) {
        long double rhs = totals[k];
        for (std::size_t i = 0; i < n; ++i) {
            rhs -= static_cast<long double>(x[k * n + i]) * lo[i];
            t[k][i] = x[k * n + i];
            size += std::fabs(static_cast<long double>(x[k * n + i]) * d[i]);
        }
        t[k][cols] = rhs;
    }
    for (std::size_t i = 0; i < n; ++i) {
        t[K + i][i] = 1.0L;
        t[K + i][n + i] = 1.0L;
        t[K + i][cols] = static_cast<long double>(hi[i]) - lo[i];
    }
    std::vector<std::size_t> basis(m);
    for (std::size_t r = 0; r < m; ++r) {
        if (t[r][cols] < 0)
            for (long double& v : t[r])
                v = -v;
        t[r][2 * n + r] = 1.0L;
        basis[r] = 2 * n + r;
    }
    for (int iteration = 0; iteration < 100000; ++iteration) {
        // Reduced costs of the first phase: -sum of the rows with artificials basic.
        std::size_t entering = cols;
        for (std::size_t j = 0; j < 2 * n && entering == cols; ++j) {
            long double cost = 0.0L;
            for (std::size_t r = 0; r < m; ++r)
                if (basis[r] >= 2 * n)
                    cost -= t[r][j];
            if (cost < -1e-15L)
                entering = j;
        }
        if (entering == cols)
            break;
        std::size_t leaving = m;
        long double best = 0.0L;
        for (std::size_t r = 0; r < m; ++r)
            if (t[r][entering] > 1e-15L) {
                long double const ratio = t[r][cols] / t[r][entering];
                if (leaving == m || ratio < best - 1e-18L) {
                    best = ratio;
                    leaving = r;
                }
            }
        long double const pivot = t[leaving][entering];
        for (long double& v : t[leaving])
            v /= pivot;
        for (std::size_t r = 0; r < m; ++r)
            if (r != leaving && t[r][entering] != 0.0L) {
                long double const f = t[r][entering];
                for (std::size_t j = 0; j <= cols; ++j)
                    t[r][j] -= f * t[leaving][j];
            }
        basis[leaving] = entering;
    }
    long double left = 0.0L;
    for (std::size_t r = 0; r < m; ++r)
        if (basis[r] >= 2 * n)
            left += t[r][cols];
    return static_cast<double>(left / size);
}

} // namespace feasibility_reference
