/*
 * Builds matrices from literal lists and checks a matrix against expected values down to the bit.
 * matrixOf fills one, valuesOf copies one back out, and both hasBits overloads end in the same
 * element loop, the matrix form by unpacking its expected side first. A mismatch comes back as an
 * AssertionResult that describes the first difference found.
 */
#pragma once

// Matrices from literal values and bit-exact comparison of whole matrices:
// shape first, then every element's bit pattern (signed zeros and NaN
// payloads count).

#include "Bits.h"
#include "RealMatrix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <vector>

namespace matrixtest {

inline double const qnan = std::numeric_limits<double>::quiet_NaN();
inline double const inf = std::numeric_limits<double>::infinity();

// rows x cols holding values in storage order.
inline qel::RealMatrix matrixOf(std::uint32_t rows, std::uint32_t cols,
                                std::vector<double> const& values)
{
    // A wrong literal count is recorded as a test failure but does not stop the function, so the
    // loop is bounded by both sizes: 5 values for a 2 x 3 matrix copy 5 elements.
    qel::RealMatrix m(rows, cols);
    EXPECT_EQ(values.size(), m.elementCount()) << "bad literal in the test";
    for (std::size_t i = 0; i < values.size() && i < m.elementCount(); ++i)
        m.data()[i] = values[i];
    return m;
}

inline std::vector<double> valuesOf(qel::RealMatrix const& m)
{
    return std::vector<double>(m.data(), m.data() + m.elementCount());
}

inline ::testing::AssertionResult hasBits(qel::RealMatrix const& m, std::uint32_t rows,
                                          std::uint32_t cols, std::vector<double> const& values)
{
    if (m.rowCount() != rows || m.columnCount() != cols)
        return ::testing::AssertionFailure() << "shape " << m.rowCount() << " x " << m.columnCount()
                                             << ", expected " << rows << " x " << cols;
    // Must precede the loop, which runs to values.size() and would otherwise read past the matrix
    // when the list is longer.
    if (m.elementCount() != values.size())
        return ::testing::AssertionFailure() << m.elementCount() << " elements, expected "
                                             << values.size();
    for (std::size_t i = 0; i < values.size(); ++i)
        if (testing_bits::bitsOf(m.data()[i]) != testing_bits::bitsOf(values[i]))
            return ::testing::AssertionFailure()
                   << "element " << i << " is " << testing_bits::bitText(m.data()[i])
                   << ", expected " << testing_bits::bitText(values[i]);
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult hasBits(qel::RealMatrix const& m, qel::RealMatrix const& expected)
{
    return hasBits(m, expected.rowCount(), expected.columnCount(), valuesOf(expected));
}

} // namespace matrixtest
