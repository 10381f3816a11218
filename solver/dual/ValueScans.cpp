#include "ValueScans.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace qel {

std::size_t firstNonFinite(double const* values, std::size_t count)
{
    // Whole blocks are scanned without a branch per value, in integer
    // operations the compiler vectorises: a double is NaN or infinite when
    // its exponent's bits are all ones, and only then does adding one at the
    // exponent's lowest bit carry into the sign's. The block that holds one
    // is searched value by value.
    constexpr std::size_t block = 512;
    constexpr std::uint64_t exponent = 0x7ff0000000000000u;
    constexpr std::uint64_t exponentOne = 0x0010000000000000u;
    std::size_t start = 0;
    for (; start + block <= count; start += block) {
        std::uint64_t found = 0;
        for (std::size_t i = 0; i < block; ++i) {
            std::uint64_t bits;
            std::memcpy(&bits, values + start + i, sizeof bits);
            found |= (bits & exponent) + exponentOne;
        }
        if (found >> 63 != 0)
            break;
    }
    for (std::size_t i = start; i < count; ++i)
        if (!std::isfinite(values[i]))
            return i;
    return count;
}

// Values as their bits, a whole block at a time without a branch per value,
// as firstNonFinite scans them.
namespace {

constexpr std::size_t scanBlock = 512;
constexpr std::uint64_t signBit = 0x8000000000000000u;

std::uint64_t bitsOf(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

std::size_t firstNotWeight(double const* values, std::size_t count)
{
    // As bits, a NaN, an infinity or a value below 0 is at or above the
    // infinity's bits, except -0.
    constexpr std::uint64_t infinity = 0x7ff0000000000000u;
    std::size_t start = 0;
    for (; start + scanBlock <= count; start += scanBlock) {
        std::uint64_t found = 0;
        for (std::size_t i = 0; i < scanBlock; ++i) {
            std::uint64_t const bits = bitsOf(values[start + i]);
            found |= static_cast<std::uint64_t>(bits >= infinity) & static_cast<std::uint64_t>(bits != signBit);
        }
        if (found != 0)
            break;
    }
    for (std::size_t i = start; i < count; ++i)
        if (!std::isfinite(values[i]) || values[i] < 0.0)
            return i;
    return count;
}

bool anyPositive(double const* values, std::size_t count)
{
    // A prior has its positive weight in its first block, as a rule: the
    // scan ends with the block that has one.
    for (std::size_t start = 0; start < count; start += scanBlock) {
        std::size_t const end = std::min(count, start + scanBlock);
        std::uint64_t found = 0;
        for (std::size_t i = start; i < end; ++i)
            found |= static_cast<std::uint64_t>(bitsOf(values[i]) - 1 < signBit - 1);
        if (found != 0)
            return true;
    }
    return false;
}

} // namespace qel
