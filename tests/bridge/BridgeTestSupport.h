#pragma once

// Helpers for the OpenCV bridge tests: operands that no correct result
// equals, random symmetric matrices, and the test's own CvMats. Matrices
// from literals and their comparison bit for bit are MatrixTesting.h's.

#include "Bits.h"
#include "MatrixTesting.h"
#include "RealMatrix.h"

#include <opencv2/core/core_c.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace bridge_test {

// A quiet NaN with a payload of our own, so that a copy that loses the
// payload or the sign is seen.
inline double payloadNaN() { return testing_bits::fromBits(0xfff8000000012345u); }

// A matrix that no correct result equals: odd shape, a NaN with a payload,
// a negative zero.
inline qel::RealMatrix junkMatrix()
{
    return matrixtest::matrixOf(2, 3, {-0.0, payloadNaN(), 7.5, -1e300, 4.9e-324, 1.0});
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
