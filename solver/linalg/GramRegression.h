#pragma once

// The regression of one column on others from their Gram matrix (or their
// covariance): what the dependence searches of maxentWeights and of
// calibrateWeights both ask before they look at the rows.

#include "DenseCholesky.h"

#include <cstddef>
#include <vector>

namespace qel {

struct GramRegression {
    bool factored = false;             // whether G_BB factored; nothing below is set where not
    std::vector<double> coefficients;  // G_BB^-1 G_Bj, by position in the basis
    double unexplained = 0.0;          // G_jj - G_jB coefficients: the column's own part
};

// Column j on the columns basis of gram (k x k, row-major, symmetric).
inline GramRegression regressOn(std::vector<double> const& gram, std::size_t k, std::vector<std::size_t> const& basis,
                                std::size_t j)
{
    std::size_t const r = basis.size();
    std::vector<double> factor(r * r);
    std::vector<double> c(r);
    for (std::size_t m = 0; m < r; ++m) {
        for (std::size_t n = 0; n < r; ++n)
            factor[m * r + n] = gram[basis[m] * k + basis[n]];
        c[m] = gram[basis[m] * k + j];
    }
    GramRegression out;
    if (r > 0 && !choleskyFactor(factor.data(), r))
        return out;
    out.factored = true;
    out.coefficients = c;
    if (r > 0)
        choleskySolve(factor.data(), r, out.coefficients.data());
    double explained = 0.0;
    for (std::size_t m = 0; m < r; ++m)
        explained += c[m] * out.coefficients[m];
    out.unexplained = gram[j * k + j] - explained;
    return out;
}

} // namespace qel
