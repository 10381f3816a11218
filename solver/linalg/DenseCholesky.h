#pragma once

// The small dense symmetric systems of a Newton step (k x k, k the number of
// constraints), row-major, without the matrix library: the solver builds
// where OpenCV does not.

#include <cstddef>

namespace qel {

// The lower factor L of a = L L^T, in place over a's lower triangle (the
// upper one is left as it was). False when a pivot is not positive and
// finite, or not above minShare times its diagonal element: a is not
// numerically positive definite (a pivot left by rounding alone would give
// a step along noise).
bool choleskyFactor(double* a, std::size_t k, double minShare = 0.0);

// Solves L L^T x = b in place, L from choleskyFactor.
void choleskySolve(double const* factor, std::size_t k, double* b);

} // namespace qel
