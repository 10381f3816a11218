#pragma once

// Bit-level comparison of doubles: signed zeros and NaN payloads count.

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

inline std::string hexOf(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

} // namespace testing_bits

// EXPECT_BITS_EQ(expected, actual): equal bit patterns, shown as hex floats.
#define EXPECT_BITS_EQ(expected, actual)                                              \
    EXPECT_EQ(testing_bits::bitsOf(expected), testing_bits::bitsOf(actual))          \
        << "expected " << testing_bits::hexOf(expected) << ", got "                   \
        << testing_bits::hexOf(actual)
