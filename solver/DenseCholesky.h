#pragma once

// The small dense symmetric systems of a Newton step (k x k, k the number of
// constraints), row-major, without the matrix library: the solver builds
// where OpenCV does not.

#include <cstddef>
#include <vector>

namespace qel {

// The lower factor L of a = L L^T, in place over a's lower triangle (the
// upper one is left as it was). False when a pivot is not positive and
// finite, or not above minShare times its diagonal element: a is not
// numerically positive definite (a pivot left by rounding alone would give
// a step along noise).
bool choleskyFactor(double* a, std::size_t k, double minShare = 0.0);

// Solves L L^T x = b in place, L from choleskyFactor.
void choleskySolve(double const* factor, std::size_t k, double* b);

// The columns of a positive semidefinite a (k x k) that are independent:
// in order, each whose share of its variance not explained by those before
// it that were kept exceeds tolerance. The others depend on them to within
// it.
std::vector<std::size_t> independentColumns(std::vector<double> const& a, std::size_t k, double tolerance);

} // namespace qel
