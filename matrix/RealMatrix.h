#pragma once

// qel::RealMatrix: a dense, row-major matrix of doubles with value semantics.
//
// Rules that hold for every operation below:
// - Element (r, c) is stored at index r * cols + c; "storage order" is
//   ascending index. The element count is rows * cols and always fits in 32
//   bits: a shape whose count does not is refused with std::length_error
//   before anything changes.
// - An unsuitable shape is never an error. Each operation has a fixed quiet
//   rule for it (operand unchanged, copy of the left operand, or 0 x 0), and
//   shapes match only when rows and cols are both equal (2 x 3 is not 3 x 2,
//   1 x 0 is not 0 x 0).
// - Sums start at +0.0 and add in storage order, so a sum of -0.0 terms is
//   +0.0. Comparisons are ordinary IEEE comparisons (false when a NaN takes
//   part); each extreme keeps the earliest of equal elements.
// - Arithmetic is one IEEE double rounding per operation; NaN and infinities
//   pass through unreported.
// - Nothing here throws except std::bad_alloc and std::length_error from
//   storage; an operation that throws leaves its operands unchanged.
// - Calls outside an operation's limits read nothing outside the storage:
//   they answer as if they had walked over no element, so a sum or a mean
//   is +0.0 and an extreme (max, min, maxRow, ...) is NaN.

#include "Api.h"
#include "Matrix.h"

#include <cstddef>
#include <cstdint>

struct CvMat;

QEL_PUBLIC_BEGIN

namespace qel {

namespace detail {
struct Construction;
}

class RealMatrix : public Matrix<double> {
public:
    // --- construction, copying, destruction -----------------------------
    RealMatrix();                                          // 0 x 0, no storage
    RealMatrix(std::uint32_t rows, std::uint32_t cols);    // rows x cols of +0.0
    RealMatrix(RealMatrix const& other);                   // deep copy, exact size
    RealMatrix(RealMatrix&& other) noexcept;               // other becomes 0 x 0
    RealMatrix& operator=(RealMatrix const& other);        // reuses storage that is large enough
    RealMatrix& operator=(RealMatrix&& other) noexcept;    // other becomes 0 x 0
    ~RealMatrix() override;

    // --- shape and element access (unchecked, like std::vector) ---------
    std::uint32_t rowCount() const { return rows; }
    std::uint32_t columnCount() const { return cols; }
    std::size_t elementCount() const { return elements.size(); }
    std::size_t capacity() const { return elements.capacity(); }
    bool empty() const { return elements.empty(); }
    double const* data() const { return elements.data(); }
    double* data() { return elements.data(); }
    double operator()(std::uint32_t r, std::uint32_t c) const { return elements[index(r, c)]; }
    double& operator()(std::uint32_t r, std::uint32_t c) { return elements[index(r, c)]; }

    // --- loading ----------------------------------------------------------
    void swallowFlatArray(double const* values, std::uint32_t n); // becomes 1 x n holding values[0..n)

    // --- fills that keep the shape ----------------------------------------
    RealMatrix& ones();                                    // every element 1.0
    RealMatrix& zeros();                                   // every element +0.0
    RealMatrix& eye();                                     // +0.0, then 1.0 on the leading diagonal

    // --- fills that give a new shape (capacity is kept, never shrunk) -----
    RealMatrix& zeros(std::uint32_t rows, std::uint32_t cols); // rows x cols of +0.0
    RealMatrix& ones(std::uint32_t rows, std::uint32_t cols);  // rows x cols of 1.0
    RealMatrix& eye(std::uint32_t rows, std::uint32_t cols);   // 1.0 at (i, i), +0.0 elsewhere
    RealMatrix& zeros(std::uint32_t n);                        // n x n of +0.0
    RealMatrix& ones(std::uint32_t n);                         // n x n of 1.0
    RealMatrix& eye(std::uint32_t n);                          // the n x n identity

    // --- element-wise, in place ---------------------------------------------
    void        fxn(double (*f)(double));                  // e = f(e), once per element
    RealMatrix& negate();                                  // e = -e, sign bit flipped (zeros, NaN too)
    RealMatrix& operator+=(double x);                      // e = e + x
    RealMatrix& operator-=(double x);                      // e = e - x
    RealMatrix& operator*=(double x);                      // e = e * x
    RealMatrix& operator/=(double x);                      // e = e / x, a true division
    RealMatrix& operator+=(RealMatrix const& b);           // e = e + b; unchanged unless shapes match
    RealMatrix& operator-=(RealMatrix const& b);           // e = e - b; unchanged unless shapes match

    // --- element-wise, new result -------------------------------------------
    RealMatrix operator-() const;                          // -e, sign bit flipped
    RealMatrix dot(RealMatrix const& b) &;                 // (e * b) + +0.0; 0 x 0 unless shapes match.
                                                           // Changes neither operand.
    RealMatrix dot(RealMatrix const& b) &&;                // the same, computed in the storage of
                                                           // this expiring matrix; b may be this matrix

    // --- reductions and statistics ------------------------------------------
    double sum() const;                                    // +0.0, then each element in storage order
    double max() const;                                    // first of the largest; NaN when empty
    double min() const;                                    // first of the smallest; NaN when empty
    double mean() const;                                   // sum / count; +0.0 when empty
    double sumRow(std::uint32_t r) const;                  // row r; +0.0 when r >= rows
    double meanRow(std::uint32_t r) const;                 // sumRow(r) / cols; +0.0 when cols is 0 or r >= rows
    double maxRow(std::uint32_t r) const;                  // NaN when r >= rows or cols is 0
    double minRow(std::uint32_t r) const;                  // NaN when r >= rows or cols is 0
    double sumColumn(std::uint32_t c) const;               // indices c, c + cols, ... below rows * cols; +0.0 if none
    double meanColumn(std::uint32_t c) const;              // sumColumn(c) / rows; +0.0 when rows is 0
    double maxColumn(std::uint32_t c) const;               // NaN when c >= rows * cols
    double minColumn(std::uint32_t c) const;               // NaN when c >= rows * cols
    double trace() const;                                  // diagonal sum; +0.0 unless square and non-empty
    double var() const;                                    // population variance (divisor n), +0.0 unless > 0
    double std() const;                                    // square root of var()

    // --- matrix product -------------------------------------------------------
    RealMatrix& operator*=(RealMatrix const& b);           // this * b; 0 x 0 when cols != b.rows.
                                                           // b may be this matrix itself.

    // --- distinct values -------------------------------------------------------
    void unique(RealMatrix& out) const;                    // ascending k x 1 column; out may be *this

    // The OpenCV bridge, library qel_cvbridge: the conversion and the
    // eigen-decomposition here, the linear solve below the class. Shapes
    // OpenCV would reject by throwing are refused before OpenCV is called, by
    // the quiet rule given with each call. Every CvMat these calls create is
    // released before they return, exceptions included, except the one
    // dumpCvMat hands over. OpenCV's error handling is left as it is: memory
    // OpenCV itself cannot obtain raises OpenCV's cv::Exception.

    // --- conversion to and from CvMat ----------------------------------------
    CvMat* dumpCvMat() const;                              // new CV_64FC1 copy, owned by the caller (cvReleaseMat).
                                                           // No rows or no columns: a CvMat of that shape without data.
                                                           // nullptr when rows > INT_MAX or cols > INT_MAX / 8,
                                                           // which a CvMat cannot describe.
    void   swallowCvMat(CvMat const* mat);                 // takes shape and values of mat, CV_32FC1 widened exactly.
                                                           // Unchanged unless mat is a CvMat of type CV_64FC1 or
                                                           // CV_32FC1 (one channel) with data behind its elements.
                                                           // Storage first: std::length_error for more than 2^32 - 1
                                                           // elements, and std::bad_alloc, leave the matrix as it was.

    // --- eigen-decomposition of a symmetric matrix ---------------------------
    void   eig(RealMatrix& vectors, RealMatrix& values) const; // eigenvector rows, descending eigenvalues; either output
                                                           // may be this matrix, and when both are one matrix it ends
                                                           // as the eigenvalue column. Not square, or empty: both 0 x 0.
    void   eig(RealMatrix& values) const;                  // descending eigenvalues only (rows x 1); may be this
                                                           // matrix. Not square, or empty: 0 x 0.

private:
    friend struct detail::Construction;
    struct Uninitialised {};
    RealMatrix(Uninitialised, std::uint32_t rows, std::uint32_t cols);

    std::size_t index(std::uint32_t r, std::uint32_t c) const
    {
        return static_cast<std::size_t>(r) * cols + c;
    }
};

// --- free operators, element-wise: new results, operands unchanged -----------
RealMatrix operator*(RealMatrix const& m, double x);      // x * e
RealMatrix operator*(double x, RealMatrix const& m);      // x * e
RealMatrix operator+(RealMatrix const& m, double x);      // x + e
RealMatrix operator+(double x, RealMatrix const& m);      // x + e
RealMatrix operator-(RealMatrix const& m, double x);      // e - x
RealMatrix operator-(double x, RealMatrix const& m);      // -(e - x): -0.0 where e == x
RealMatrix operator/(RealMatrix const& m, double x);      // e / x
RealMatrix operator+(RealMatrix const& a, RealMatrix const& b); // a + b; copy of a unless shapes match
RealMatrix operator-(RealMatrix const& a, RealMatrix const& b); // a - b; copy of a unless shapes match

// --- free operator, matrix product: a new result, operands unchanged --------
RealMatrix operator*(RealMatrix const& a, RealMatrix const& b); // 0 x 0 when a.cols != b.rows

// --- linear solve (OpenCV bridge) -------------------------------------------
// A X = B by LU, or with useSvd by SVD, which gives the least-squares X when A
// has more rows than columns. On success x becomes a.cols x b.cols; x may be a
// or b. False, x left unchanged, when the row counts of a and b differ, when a
// or b has no rows or no columns, for LU when a is not square, for SVD when a
// has fewer rows than columns (OpenCV solves no underdetermined system), and
// when cvSolve reports failure (LU: a singular).
bool solve(RealMatrix const& a, RealMatrix const& b, RealMatrix& x, bool useSvd); // A X = B; x written only on success

} // namespace qel

QEL_PUBLIC_END
