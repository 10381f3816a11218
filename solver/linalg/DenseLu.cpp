/*
 * Factors a square matrix by rows and keeps both factors in one array: L's multipliers below the
 * diagonal, its ones implied, and U on and above it. Both solves read that array and the row
 * order, so factor must have returned true first.
 */
#include "DenseLu.h"

#include "Triangular.h"

#include <cmath>
#include <utility>

namespace qel {

bool DenseLu::factor(std::vector<double> a, std::size_t k, double singularShare)
{
    k_ = k;
    lu_ = std::move(a);
    perm_.resize(k);
    double largest = 0.0;
    for (double v : lu_)
        largest = std::fmax(largest, std::fabs(v));
    for (std::size_t i = 0; i < k; ++i)
        perm_[i] = i;
    for (std::size_t j = 0; j < k; ++j) {
        std::size_t p = j;
        for (std::size_t i = j + 1; i < k; ++i)
            if (std::fabs(lu_[i * k + j]) > std::fabs(lu_[p * k + j]))
                p = i;
        double const pivot = lu_[p * k + j];
        // Negated so that a NaN pivot is refused, and a zero matrix too, as 0 > 0 is false.
        if (!(std::fabs(pivot) > singularShare * largest))
            return false;
        // Whole rows are swapped, earlier multipliers included, so that L keeps matching perm_.
        if (p != j) {
            for (std::size_t c = 0; c < k; ++c)
                std::swap(lu_[j * k + c], lu_[p * k + c]);
            std::swap(perm_[j], perm_[p]);
        }
        for (std::size_t i = j + 1; i < k; ++i) {
            double const l = lu_[i * k + j] / pivot;
            lu_[i * k + j] = l;
            if (l != 0.0)
                for (std::size_t c = j + 1; c < k; ++c)
                    lu_[i * k + c] -= l * lu_[j * k + c];
        }
    }
    return true;
}

std::vector<double> DenseLu::solve(std::vector<double> const& b) const
{
    std::vector<double> x(k_);
    for (std::size_t i = 0; i < k_; ++i)
        x[i] = b[perm_[i]];
    triangularSolve(lu_.data(), k_, x.data(), Triangle::lower, Diagonal::unit);  // L z = P b
    triangularSolve(lu_.data(), k_, x.data(), Triangle::upper, Diagonal::stored); // U x = z
    return x;
}

std::vector<double> DenseLu::solveTransposed(std::vector<double> const& c) const
{
    std::vector<double> s(c);
    triangularSolve(lu_.data(), k_, s.data(), Triangle::upper, Diagonal::stored, Transpose::yes); // U^T s = c
    triangularSolve(lu_.data(), k_, s.data(), Triangle::lower, Diagonal::unit, Transpose::yes);   // L^T v = s
    std::vector<double> y(k_);
    // A^T = U^T L^T P, so the last step undoes P by scattering where solve gathers: with perm_ =
    // {2, 0, 1}, s[0] goes to y[2].
    for (std::size_t i = 0; i < k_; ++i)
        y[perm_[i]] = s[i];
    return y;
}

} // namespace qel
