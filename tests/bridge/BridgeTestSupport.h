#pragma once

// Helpers for the OpenCV bridge tests: building matrices from literals,
// comparing them bit for bit, and owning the test's own CvMats.

#include "Bits.h"
#include "RealMatrix.h"

#include <opencv2/core/core_c.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace bridge_test {

using testing_bits::bitsOf;

using testing_bits::fromBits;

// A quiet NaN with a payload of our own, so that a copy that loses the
// payload or the sign is seen.
inline double payloadNaN() { return fromBits(0xfff8000000012345u); }

// rows x cols, the values given row by row.
inline qel::RealMatrix makeMatrix(std::uint32_t rows, std::uint32_t cols, std::vector<double> const& values)
{
    qel::RealMatrix m(rows, cols);
    EXPECT_EQ(values.size(), m.elementCount());
    for (std::size_t i = 0; i < values.size() && i < m.elementCount(); ++i)
        m.data()[i] = values[i];
    return m;
}

// A matrix that no correct result equals: odd shape, a NaN with a payload,
// a negative zero.
inline qel::RealMatrix junkMatrix()
{
    return makeMatrix(2, 3, {-0.0, payloadNaN(), 7.5, -1e300, 4.9e-324, 1.0});
}

inline qel::RealMatrix randomSymmetric(std::uint32_t n, std::uint64_t seed)
{
    std::mt19937_64 engine(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    qel::RealMatrix m(n, n);
    for (std::uint32_t r = 0; r < n; ++r)
        for (std::uint32_t c = r; c < n; ++c)
            m(r, c) = m(c, r) = uniform(engine);
    return m;
}

inline ::testing::AssertionResult sameBits(qel::RealMatrix const& expected, qel::RealMatrix const& actual)
{
    if (expected.rowCount() != actual.rowCount() || expected.columnCount() != actual.columnCount())
        return ::testing::AssertionFailure()
               << "shape " << actual.rowCount() << " x " << actual.columnCount() << ", expected "
               << expected.rowCount() << " x " << expected.columnCount();
    if (expected.elementCount() != actual.elementCount())
        return ::testing::AssertionFailure() << actual.elementCount() << " elements, expected "
                                             << expected.elementCount();
    for (std::size_t i = 0; i < expected.elementCount(); ++i)
        if (bitsOf(expected.data()[i]) != bitsOf(actual.data()[i]))
            return ::testing::AssertionFailure() << "element " << i << " is " << actual.data()[i]
                                                 << ", expected " << expected.data()[i];
    return ::testing::AssertionSuccess();
}

// A case description as a test name: letters and digits, the rest '_'.
inline std::string testName(char const* what)
{
    std::string name(what);
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

struct CvMatRelease {
    void operator()(CvMat* mat) const { cvReleaseMat(&mat); }
};
using CvMatPtr = std::unique_ptr<CvMat, CvMatRelease>;

// A CV_64FC1 or CV_32FC1 matrix with the given values, row by row.
inline CvMatPtr makeCvMat(int rows, int cols, int type, std::vector<double> const& values)
{
    CvMatPtr mat(cvCreateMat(rows, cols, type));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            cvmSet(mat.get(), r, c, values[static_cast<std::size_t>(r) * cols + c]);
    return mat;
}

} // namespace bridge_test
