#pragma once

// The regression of one column on others from their Gram matrix (or their
// covariance): what the dependence searches of maxentWeights and of
// calibrateWeights both ask before they look at the rows.

#include "DenseCholesky.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace qel {

struct GramRegression {
    bool factored = false;             // whether G_BB factored; nothing below is set where not
    std::vector<double> coefficients;  // G_BB^-1 G_Bj, by position in the basis
    double unexplained = 0.0;          // G_jj - G_jB coefficients: the column's own part
};

// The regressions of columns in turn on a basis that grows, as the searches
// take them: the basis's Cholesky factor is kept and grown by a row as a
// column joins, where factoring it afresh for every column costs K^4 / 24
// multiply-adds at K columns (some 65 ms at 200). Each row of the factor is
// made from the rows before it alone, by choleskyFactor's operations in its
// order, so every regression has the bits of a fresh factor's.
class GramBasis {
public:
    // gram must outlive the basis.
    GramBasis(std::vector<double> const& gram, std::size_t k) : gram_(gram), k_(k) {}

    std::vector<std::size_t> const& columns() const { return basis_; }
    std::size_t size() const { return basis_.size(); }
    std::size_t operator[](std::size_t m) const { return basis_[m]; }

    // Column j on the basis.
    GramRegression regress(std::size_t j) const
    {
        std::size_t const r = basis_.size();
        GramRegression out;
        if (!factors_)
            return out;
        std::vector<double> factor(r * r, 0.0);
        std::vector<double> c(r);
        for (std::size_t m = 0; m < r; ++m) {
            for (std::size_t n = 0; n <= m; ++n)
                factor[m * r + n] = lower_[m * k_ + n];
            c[m] = gram_[basis_[m] * k_ + j];
        }
        out.factored = true;
        out.coefficients = c;
        if (r > 0)
            choleskySolve(factor.data(), r, out.coefficients.data());
        double explained = 0.0;
        for (std::size_t m = 0; m < r; ++m)
            explained += c[m] * out.coefficients[m];
        out.unexplained = gram_[j * k_ + j] - explained;
        return out;
    }

    // Column j joins the basis: its row of the factor, as choleskyFactor
    // makes it; once a row does not factor, no later basis does.
    void add(std::size_t j)
    {
        std::size_t const r = basis_.size();
        basis_.push_back(j);
        if (!factors_)
            return;
        if (lower_.empty())
            lower_.assign(k_ * k_, 0.0);
        double* row = &lower_[r * k_];
        for (std::size_t m = 0; m < r; ++m) {
            double s = gram_[j * k_ + basis_[m]];
            for (std::size_t p = 0; p < m; ++p)
                s -= row[p] * lower_[m * k_ + p];
            row[m] = s / lower_[m * k_ + m];
        }
        double const diagonal = gram_[j * k_ + j];
        double pivot = diagonal;
        for (std::size_t m = 0; m < r; ++m)
            pivot -= row[m] * row[m];
        if (!(pivot > 0.0 * diagonal) || !(pivot > 0.0) || !std::isfinite(pivot)) {
            factors_ = false;
            return;
        }
        row[r] = std::sqrt(pivot);
    }

private:
    std::vector<double> const& gram_;
    std::size_t k_;
    std::vector<std::size_t> basis_;
    std::vector<double> lower_; // the factor's rows, k_ apart
    bool factors_ = true;
};

// Column j on the columns basis of gram (k x k, row-major, symmetric).
inline GramRegression regressOn(std::vector<double> const& gram, std::size_t k, std::vector<std::size_t> const& basis,
                                std::size_t j)
{
    GramBasis grown(gram, k);
    for (std::size_t m : basis)
        grown.add(m);
    return grown.regress(j);
}

} // namespace qel
