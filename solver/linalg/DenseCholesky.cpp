/*
 * Factors a symmetric matrix in place, column by column, and then solves with that factor in one
 * forward and one backward triangular pass. The solve needs a factor that choleskyFactor finished
 * with true, since it divides by the stored diagonal.
 */
#include "DenseCholesky.h"

#include "Triangular.h"

#include <cmath>
#include <limits>

namespace qel {

bool choleskyFactor(double* a, std::size_t k, double minShare)
{
    for (std::size_t j = 0; j < k; ++j) {
        double const diagonal = a[j * k + j];
        double pivot = diagonal;
        for (std::size_t m = 0; m < j; ++m)
            pivot -= a[j * k + m] * a[j * k + m];
        // The comparisons are negated so that a NaN pivot fails too. On false, the columns before
        // j already hold L.
        if (!(pivot > minShare * diagonal) || !(pivot > 0.0) || !std::isfinite(pivot))
            return false;
        double const root = std::sqrt(pivot);
        a[j * k + j] = root;
        for (std::size_t i = j + 1; i < k; ++i) {
            double s = a[i * k + j];
            for (std::size_t m = 0; m < j; ++m)
                s -= a[i * k + m] * a[j * k + m];
            a[i * k + j] = s / root;
        }
    }
    return true;
}

void choleskySolve(double const* factor, std::size_t k, double* b)
{
    triangularSolve(factor, k, b, Triangle::lower, Diagonal::stored);                  // L y = b
    triangularSolve(factor, k, b, Triangle::lower, Diagonal::stored, Transpose::yes); // L^T x = y
}

} // namespace qel
