// The element loops' AVX2 copy against the copy compiled here with the
// baseline flags: the same bits on the values where a contracted product,
// a flushed subnormal or a lost sign or payload would show, at every length
// through the vector body and its tail.

#include "Processor.h"

#if defined(QEL_X86_KERNELS)

#include "ElementLoops.h"

#include "Bits.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using qel::detail::ElementLoops;
using testing_bits::bitsOf;
using testing_bits::fromBits;

// Seventeen values, so the longest run is four groups of four doubles plus one left over. The NaNs
// differ in sign and payload, and the second has its top fraction bit clear, which makes it
// signalling.
std::vector<double> const awkward = {
    0.0, -0.0, std::numeric_limits<double>::denorm_min(), -0x1p-1060, 0x1p-1022, 1.5,
    -2.25, 0x1.fffffffffffffp-1, 1e308, -1e308, std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(), fromBits(0x7ff8000000000123u),
    fromBits(0xfff4000000000000u), 3.0, 1.0 / 3.0, -7e-310,
};

// Compares representations, because == would call -0.0 equal to +0.0 and a NaN unequal to itself.
// The walk goes by the size of a, so b must be at least as long.
bool sameBits(std::vector<double> const& a, std::vector<double> const& b)
{
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (bitsOf(a[i]) != bitsOf(b[i]))
            return false;
    }
    return true;
}

TEST(ElementLoops, Avx2CopyHasThePortableBits)
{
    // This has to come before the AVX2 loops are called: a processor without them would stop at an
    // illegal instruction.
    if (!qel::detail::processorHas(qel::detail::avx2))
        GTEST_SKIP() << "this processor has no AVX2";
    ElementLoops const portable = qel::detail::elementLoopsHere();
    ElementLoops const avx2 = qel::detail::avx2ElementLoops();
    for (std::size_t n = 0; n <= awkward.size(); ++n) {
        std::vector<double> const a(awkward.begin(), awkward.begin() + static_cast<long>(n));
        // Taken from the back, so that multiplyElements pairs unlike values: 0.0 with -7e-310
        // first. At n = 17 the middle element, 1e308, meets itself and overflows to infinity.
        std::vector<double> const b(awkward.rbegin(), awkward.rbegin() + static_cast<long>(n));
        for (double const x : {0.5, -3.0, 0x1p-1074, 1e300, -0.0, 1.0 / 3.0}) {
            SCOPED_TRACE("n " + std::to_string(n) + ", x " + testing_bits::bitText(x));
            std::vector<double> p = a;
            std::vector<double> v = a;
            portable.multiplyBy(p.data(), x, n);
            avx2.multiplyBy(v.data(), x, n);
            EXPECT_TRUE(sameBits(p, v)) << "multiplyBy";
            // Both start again from a, so that a difference left by multiplyBy cannot also show up
            // as a failure of divideBy.
            p = a;
            v = a;
            portable.divideBy(p.data(), x, n);
            avx2.divideBy(v.data(), x, n);
            EXPECT_TRUE(sameBits(p, v)) << "divideBy";
            portable.scaleInto(p.data(), x, a.data(), n);
            avx2.scaleInto(v.data(), x, a.data(), n);
            EXPECT_TRUE(sameBits(p, v)) << "scaleInto";
        }
        std::vector<double> p(n);
        std::vector<double> v(n);
        portable.multiplyElements(p.data(), a.data(), b.data(), n);
        avx2.multiplyElements(v.data(), a.data(), b.data(), n);
        EXPECT_TRUE(sameBits(p, v)) << "multiplyElements, n " << n;
    }
}

} // namespace

#endif
