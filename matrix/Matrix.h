#pragma once

#include "Api.h"
#include "Storage.h"

#include <cstdint>
#include <utility>
#include <vector>

QEL_PUBLIC_BEGIN

namespace qel {

// The shape and storage under RealMatrix, for any element type T: a
// row-major block of rows x cols elements. The element count always equals
// rows * cols; the members below keep that true even when copying fails
// half-way.
template <typename T>
class Matrix {
public:
    virtual ~Matrix() = default;

protected:
    Matrix() = default;

    Matrix(Matrix const& other) = default;

    Matrix(Matrix&& other) noexcept
        : rows(other.rows), cols(other.cols), elements(std::move(other.elements))
    {
        other.rows = 0;
        other.cols = 0;
        other.elements.clear();
    }

    // The storage is copied first, so a failed allocation leaves the shape
    // and the elements as they were.
    Matrix& operator=(Matrix const& other)
    {
        if (this != &other) {
            elements = other.elements;
            rows = other.rows;
            cols = other.cols;
        }
        return *this;
    }

    Matrix& operator=(Matrix&& other) noexcept
    {
        if (this != &other) {
            elements = std::move(other.elements);
            rows = other.rows;
            cols = other.cols;
            other.rows = 0;
            other.cols = 0;
            other.elements.clear();
        }
        return *this;
    }

    std::uint32_t rows = 0;  // number of rows
    std::uint32_t cols = 0;  // number of columns, the length of one row
    std::vector<T, detail::StorageAllocator<T>> elements; // the values, row by row
};

} // namespace qel

QEL_PUBLIC_END
