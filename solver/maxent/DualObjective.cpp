/*
 * Tests the Hessian's least eigenvalue against a bound without computing it: one trial Cholesky
 * factorisation of a shifted copy gives the answer.
 */
#include "DualObjective.h"

#include "DenseCholesky.h"
#include "Tolerances.h"

namespace qel::maxent {

bool provedInside(DualPoint const& at, std::size_t k)
{
    double squares = 0.0;
    for (double v : at.gradient)
        squares += v * v;
    double const g = std::sqrt(squares);
    double const reach = std::sqrt(static_cast<double>(k)) + g; // R
    double largest = 0.0;
    for (std::size_t j = 0; j < k; ++j)
        largest = std::fmax(largest, at.hessian[j * k + j]);
    // At g = 0 the first term is 0, so the Hessian's largest diagonal entry alone sets the shift.
    double const least = std::fmax(insideMargin * 2.0 * reach * g, insideShare * largest);
    std::vector<double> shifted(at.hessian);
    for (std::size_t j = 0; j < k; ++j)
        shifted[j * k + j] -= least;
    return std::isfinite(least) && choleskyFactor(shifted.data(), k);
}

} // namespace qel::maxent
