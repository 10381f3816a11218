#pragma once

// Doubles compared by their bit patterns: signed zeros and NaN payloads count.
// A mismatch shows both sides as their 64 bits in hex with the value beside
// them, e.g. "0x7ff8000000000001 (nan)", since decimals print every NaN alike.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace testing_bits {

inline std::uint64_t bitsOf(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline double fromBits(std::uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// "0x3fb999999999999a (0.10000000000000001)", "0xfff8000000000000 (-nan)".
inline std::string bitText(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "0x%016llx (%.17g)",
                  static_cast<unsigned long long>(bitsOf(value)), value);
    return text;
}

// For EXPECT_TRUE and for comparisons of whole matrices.
inline ::testing::AssertionResult sameBits(double expected, double actual)
{
    if (bitsOf(expected) == bitsOf(actual))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bitText(actual) << ", expected " << bitText(expected);
}

// The predicate behind EXPECT_BITS_EQ: names both expressions as well.
inline ::testing::AssertionResult sameBitsFormat(char const* expectedText, char const* actualText,
                                                 double expected, double actual)
{
    if (bitsOf(expected) == bitsOf(actual))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actualText << " is " << bitText(actual) << ", expected "
                                         << expectedText << " = " << bitText(expected);
}

} // namespace testing_bits

// EXPECT_BITS_EQ(expected, actual): equal bit patterns; a message may be streamed.
#define EXPECT_BITS_EQ(expected, actual) \
    EXPECT_PRED_FORMAT2(testing_bits::sameBitsFormat, expected, actual)
