// Reductions and statistics over all elements, one row, one column walk or
// the diagonal. Every sum starts at +0.0 and adds in ascending index.

#include "RealMatrix.h"

#include <cmath>
#include <limits>

namespace qel {

namespace {

double const notANumber = std::numeric_limits<double>::quiet_NaN();

// The earliest of equal elements stays: only a strictly greater (smaller)
// element replaces the provisional result, and no comparison with NaN holds.
struct Greater {
    bool operator()(double candidate, double best) const { return candidate > best; }
};
struct Smaller {
    bool operator()(double candidate, double best) const { return best > candidate; }
};

// The column walk from c visits c, c + cols, c + 2 cols, ... below
// rows * cols: column c % cols from row c / cols down. It is written over
// rows so that no index is ever formed beyond the last one,
// (rows - 1) * cols + (cols - 1) = rows * cols - 1, which fits in 32 bits;
// stepping c += cols instead would wrap near 2^32 and walk on.
template <typename Visit>
void walkColumn(double const* elements, std::uint32_t rows, std::uint32_t cols,
                std::uint32_t c, Visit visit)
{
    std::uint64_t const count = static_cast<std::uint64_t>(rows) * cols;
    if (c >= count)
        return;
    std::uint32_t const column = c % cols;
    for (std::uint32_t r = c / cols; r < rows; ++r)
        visit(elements[static_cast<std::size_t>(r) * cols + column]);
}

double sumOf(double const* elements, std::size_t n)
{
    double total = +0.0;
    for (std::size_t i = 0; i < n; ++i)
        total = total + elements[i];
    return total;
}

template <typename Better>
double extremeOf(double const* elements, std::size_t n, Better better)
{
    if (n == 0)
        return notANumber;
    double result = elements[0];
    for (std::size_t i = 1; i < n; ++i)
        if (better(elements[i], result))
            result = elements[i];
    return result;
}

template <typename Better>
double extremeOfRow(double const* elements, std::uint32_t rows, std::uint32_t cols,
                    std::uint32_t r, Better better)
{
    if (r >= rows)
        return notANumber;
    return extremeOf(elements + static_cast<std::size_t>(r) * cols, cols, better);
}

template <typename Better>
double extremeOfColumn(double const* elements, std::uint32_t rows, std::uint32_t cols,
                       std::uint32_t c, Better better)
{
    if (c >= static_cast<std::uint64_t>(rows) * cols)
        return notANumber;
    // The same walk as walkColumn, its first element taken as the start value.
    std::uint32_t const column = c % cols;
    double result = elements[c];
    for (std::uint32_t r = c / cols + 1; r < rows; ++r) {
        double const e = elements[static_cast<std::size_t>(r) * cols + column];
        if (better(e, result))
            result = e;
    }
    return result;
}

} // namespace

double RealMatrix::sum() const
{
    return sumOf(elements.data(), elements.size());
}

double RealMatrix::max() const
{
    return extremeOf(elements.data(), elements.size(), Greater());
}

double RealMatrix::min() const
{
    return extremeOf(elements.data(), elements.size(), Smaller());
}

double RealMatrix::mean() const
{
    if (rows == 0 || cols == 0)
        return +0.0;
    return sum() / static_cast<double>(elements.size());
}

double RealMatrix::sumRow(std::uint32_t r) const
{
    if (r >= rows)
        return +0.0;
    return sumOf(elements.data() + static_cast<std::size_t>(r) * cols, cols);
}

double RealMatrix::meanRow(std::uint32_t r) const
{
    if (cols == 0)
        return +0.0;
    return sumRow(r) / static_cast<double>(cols);
}

double RealMatrix::maxRow(std::uint32_t r) const
{
    return extremeOfRow(elements.data(), rows, cols, r, Greater());
}

double RealMatrix::minRow(std::uint32_t r) const
{
    return extremeOfRow(elements.data(), rows, cols, r, Smaller());
}

double RealMatrix::sumColumn(std::uint32_t c) const
{
    double total = +0.0;
    walkColumn(elements.data(), rows, cols, c, [&](double e) { total = total + e; });
    return total;
}

double RealMatrix::meanColumn(std::uint32_t c) const
{
    if (rows == 0)
        return +0.0;
    return sumColumn(c) / static_cast<double>(rows);
}

double RealMatrix::maxColumn(std::uint32_t c) const
{
    return extremeOfColumn(elements.data(), rows, cols, c, Greater());
}

double RealMatrix::minColumn(std::uint32_t c) const
{
    return extremeOfColumn(elements.data(), rows, cols, c, Smaller());
}

double RealMatrix::trace() const
{
    double total = +0.0;
    if (rows != cols || rows == 0)
        return total;
    // rows * rows fits in 32 bits, so i * (rows + 1) stays below it.
    for (std::uint32_t i = 0; i < rows; ++i)
        total = total + elements[static_cast<std::size_t>(i) * (rows + 1u)];
    return total;
}

// Two passes, divisor n. The clamp "v > 0" also turns the NaN of an empty
// matrix (0 / 0) or of a NaN or infinite element into +0.0.
double RealMatrix::var() const
{
    double const m = mean();
    double total = +0.0;
    for (double x : elements) {
        double const d = x - m;
        total = total + d * d;
    }
    double const v = total / static_cast<double>(elements.size());
    return v > 0.0 ? v : +0.0;
}

double RealMatrix::std() const
{
    return std::sqrt(var());
}

} // namespace qel
