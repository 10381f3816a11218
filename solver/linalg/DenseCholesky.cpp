#include "DenseCholesky.h"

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
    for (std::size_t i = 0; i < k; ++i) { // L y = b
        double s = b[i];
        for (std::size_t m = 0; m < i; ++m)
            s -= factor[i * k + m] * b[m];
        b[i] = s / factor[i * k + i];
    }
    for (std::size_t i = k; i-- > 0;) { // L^T x = y
        double s = b[i];
        for (std::size_t m = i + 1; m < k; ++m)
            s -= factor[m * k + i] * b[m];
        b[i] = s / factor[i * k + i];
    }
}

} // namespace qel
