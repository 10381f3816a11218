#pragma once

// Triangular solves on a k x k row-major array, in place: the one loop
// behind every factorisation's solve. Each entry's sum starts at b_i and
// takes its terms in ascending index, so every solve keeps the bits of the
// loops it replaces.

#include <cstddef>

namespace qel {

enum class Triangle { lower, upper };        // the triangle of a that holds T
enum class Diagonal { stored, unit };        // T's diagonal: a's, or all 1
enum class Transpose { no, yes };            // solve with T or with T^T

// Solves T x = b (or T^T x = b) in place over b.
inline void triangularSolve(double const* a, std::size_t k, double* b, Triangle triangle, Diagonal diagonal,
                            Transpose transpose = Transpose::no)
{
    bool const transposed = transpose == Transpose::yes;
    // The system is lower triangular for L, and for U^T: solved forwards.
    bool const forward = (triangle == Triangle::lower) != transposed;
    auto const entry = [&](std::size_t i, std::size_t m) { return transposed ? a[m * k + i] : a[i * k + m]; };
    auto const finish = [&](std::size_t i, double s) { return diagonal == Diagonal::unit ? s : s / a[i * k + i]; };
    if (forward) {
        for (std::size_t i = 0; i < k; ++i) {
            double s = b[i];
            for (std::size_t m = 0; m < i; ++m)
                s -= entry(i, m) * b[m];
            b[i] = finish(i, s);
        }
        return;
    }
    for (std::size_t i = k; i-- > 0;) {
        double s = b[i];
        for (std::size_t m = i + 1; m < k; ++m)
            s -= entry(i, m) * b[m];
        b[i] = finish(i, s);
    }
}

} // namespace qel
