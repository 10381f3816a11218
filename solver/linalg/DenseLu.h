#pragma once

// A small dense k x k matrix, row-major, factored as P A = L U with partial
// pivoting: the simplex's basis, factored afresh at each pivot.

#include <cstddef>
#include <vector>

namespace qel {

class DenseLu {
public:
    // False when a pivot is not above singularShare times the largest
    // entry of a: the matrix is singular as far as double can tell.
    bool factor(std::vector<double> a, std::size_t k, double singularShare = 1e-14);

    // A x = b.
    std::vector<double> solve(std::vector<double> const& b) const;

    // A^T y = c.
    std::vector<double> solveTransposed(std::vector<double> const& c) const;

private:
    std::size_t k_ = 0;
    std::vector<double> lu_;
    std::vector<std::size_t> perm_; // row i of P A is row perm_[i] of A
};

} // namespace qel
