#include "VectorExp.h"
#include "VectorExpKernels.h"

#include "Bits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using qel::detail::ExpKernel;

double const inf = std::numeric_limits<double>::infinity();

void expectLibraryBits(std::vector<double> const& arguments, std::vector<double> const& results)
{
    ASSERT_EQ(arguments.size(), results.size());
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        SCOPED_TRACE("exp(" + testing_bits::bitText(arguments[i]) + ")");
        EXPECT_BITS_EQ(std::exp(arguments[i]), results[i]);
    }
}

std::vector<double> expArrayOf(std::vector<double> const& arguments)
{
    std::vector<double> results(arguments.size());
    qel::expArray(arguments.data(), results.data(), arguments.size());
    return results;
}

// The first call in the process (each test runs in a process of its own
// under CTest) chooses the kernel while other threads call too.
TEST(ExpArray, ConcurrentFirstUseGivesTheLibrarysBits)
{
    std::vector<double> const arguments = qel::detail::expCheckArguments();
    std::vector<std::vector<double>> results(8);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&arguments, &result] { result = expArrayOf(arguments); });
    for (auto& thread : threads)
        thread.join();
    for (auto const& result : results)
        expectLibraryBits(arguments, result);
}

// Each special region, with its answer written out (correctly rounded,
// worked to 100 digits elsewhere) so that a wrong library could not hide a
// wrong kernel: through every path, each value in every lane.
struct SpecialCase {
    char const* name;
    double x;
    double expected;
};

SpecialCase const specialCases[] = {
    {"PlusZero", 0.0, 1.0},
    {"MinusZero", -0.0, 1.0},
    {"SmallestSubnormal", 0x0.0000000000001p-1022, 1.0},
    {"TinyNegative", -0x1p-60, 1.0},
    {"KernelLowerEdge", 0x1p-54, 1.0},
    {"KernelLowerEdgeNegative", -0x1p-54, 1.0},
    {"One", 1.0, 0x1.5bf0a8b145769p+1},
    {"MinusOne", -1.0, 0x1.78b56362cef38p-2},
    {"BelowKernelUpperEdge", 0x1.fffffffffffffp+8, 0x1.9476504ba839ap+738},
    {"AboveKernelLowerEdgeNegative", -0x1.fffffffffffffp+8, 0x1.44109edb20a75p-739},
    {"Large", 600.0, 0x1.88a122d234b39p+865},
    {"LargeNegative", -600.0, 0x1.4dd4d0d12c071p-866},
    {"LargestFinite", 0x1.62e42fefa39efp+9, 0x1.fffffffffff2ap+1023},
    {"FirstOverflow", 0x1.62e42fefa39f0p+9, inf},
    {"Overflow", 710.0, inf},
    {"LargestDouble", std::numeric_limits<double>::max(), inf},
    {"PlusInfinity", inf, inf},
    {"LastNormalResult", -0x1.6232bdd7abcd2p+9, 0x1.000000000007cp-1022},
    {"SubnormalResult", -708.5, 0x0.e6cf6d08897acp-1022},
    {"DeepSubnormalResult", -740.0, 0x0.0000000000055p-1022},
    {"SmallestSubnormalResult", -745.1, 0x0.0000000000001p-1022},
    {"LastNonzeroResult", -0x1.74910d52d3051p+9, 0x0.0000000000001p-1022},
    {"FirstZeroResult", -0x1.74910d52d3052p+9, 0.0},
    {"Underflow", -746.0, 0.0},
    {"LowestDouble", std::numeric_limits<double>::lowest(), 0.0},
    {"MinusInfinity", -inf, 0.0},
    // NaNs keep sign and payload; a signalling one comes back quiet.
    {"QuietNanPayload", testing_bits::fromBits(0x7ff8000000000123u), testing_bits::fromBits(0x7ff8000000000123u)},
    {"NegativeNanPayload", testing_bits::fromBits(0xfffc0000abcdef01u), testing_bits::fromBits(0xfffc0000abcdef01u)},
    {"SignallingNan", testing_bits::fromBits(0x7ff0000000000001u), testing_bits::fromBits(0x7ff8000000000001u)},
};

TEST(ExpArray, SpecialRegionsThroughEveryPath)
{
    std::vector<std::pair<char const*, ExpKernel>> paths = {
        {"expArray", qel::expArray}, {"scalar", qel::detail::expArrayScalar}};
    if (qel::detail::vectorExpUsable()) {
        paths.push_back({"fused", qel::detail::expArrayFused});
        paths.push_back({"plain", qel::detail::expArrayPlain});
    }
    for (auto const& [pathName, path] : paths) {
        for (SpecialCase const& c : specialCases) {
            for (std::size_t lane = 0; lane < 5; ++lane) {
                SCOPED_TRACE(std::string(pathName) + ", " + c.name + ", lane " + std::to_string(lane));
                std::vector<double> values(5, 0.25);
                values[lane] = c.x;
                path(values.data(), values.data(), values.size());
                EXPECT_BITS_EQ(c.expected, values[lane]);
                EXPECT_BITS_EQ(std::exp(c.x), values[lane]);
            }
        }
    }
}

// Every length through two blocks and the padded rest, every lane position
// of each special kind, in place and out of place, at every alignment;
// nothing past the end is written.
TEST(ExpArray, EveryLengthLaneAndAlignment)
{
    std::vector<double> const kinds = {0.7, -0.0, inf, 1e-300, std::nan(""), -745.5, 600.0,
                                       0x1.fffffffffffffp+8, -3.25, -inf};
    double const sentinel = -1234.5;
    for (std::size_t n = 0; n <= 11; ++n) {
        for (std::size_t offset = 0; offset < 4; ++offset) {
            for (std::size_t shift = 0; shift < kinds.size(); ++shift) {
                std::vector<double> arguments(n);
                for (std::size_t i = 0; i < n; ++i)
                    arguments[i] = kinds[(i + shift) % kinds.size()];
                SCOPED_TRACE("n " + std::to_string(n) + ", offset " + std::to_string(offset)
                             + ", shift " + std::to_string(shift));

                std::vector<double> out(n + offset + 1, sentinel);
                qel::expArray(arguments.data(), out.data() + offset, n);
                expectLibraryBits(arguments, {out.begin() + offset, out.begin() + offset + n});
                EXPECT_BITS_EQ(sentinel, out[offset + n]);

                std::vector<double> inPlace(offset, sentinel);
                inPlace.insert(inPlace.end(), arguments.begin(), arguments.end());
                inPlace.push_back(sentinel);
                qel::expArray(inPlace.data() + offset, inPlace.data() + offset, n);
                expectLibraryBits(arguments, {inPlace.begin() + offset, inPlace.begin() + offset + n});
                EXPECT_BITS_EQ(sentinel, inPlace[offset + n]);
            }
        }
    }
}

// The shifted form, on every path, gives its array path's bits for the
// clamped arguments (and so the public one the library's): over the
// self-check's arguments (NaNs, infinities, the kernels' edges), every
// length's rest, with shifts that take some below the floor and a NaN or
// infinite shift.
TEST(ExpArray, ShiftedIsTheExpOfTheClampedArguments)
{
    struct Path {
        char const* name;
        qel::detail::ExpShiftedKernel shifted;
        ExpKernel array;
    };
    std::vector<Path> paths = {{"public", qel::expArrayShifted, qel::expArray},
                               {"scalar", qel::detail::expShiftedScalar, qel::detail::expArrayScalar}};
    if (qel::detail::vectorExpUsable()) {
        paths.push_back({"fused", qel::detail::expShiftedFused, qel::detail::expArrayFused});
        paths.push_back({"plain", qel::detail::expShiftedPlain, qel::detail::expArrayPlain});
    }
    std::vector<double> const arguments = qel::detail::expCheckArguments();
    for (Path const& path : paths) {
        for (double shift : {0.0, -0.0, 3.5, -200.0, 700.0, inf, std::nan("")}) {
            std::vector<double> clamped(arguments.size());
            for (std::size_t i = 0; i < arguments.size(); ++i) {
                double const a = arguments[i] - shift;
                clamped[i] = a > -500.0 ? a : -500.0;
            }
            for (std::size_t n : {arguments.size(), std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}}) {
                SCOPED_TRACE(std::string(path.name) + ", shift " + std::to_string(shift) + ", n " + std::to_string(n));
                std::vector<double> out(n, -1.0), expected(n);
                path.shifted(arguments.data(), shift, -500.0, out.data(), n);
                path.array(clamped.data(), expected.data(), n);
                for (std::size_t i = 0; i < n; ++i)
                    ASSERT_PRED_FORMAT2(testing_bits::sameBitsFormat, expected[i], out[i]) << "argument " << arguments[i];
            }
        }
    }
    std::vector<double> out(arguments.size());
    qel::expArrayShifted(arguments.data(), 3.5, -500.0, out.data(), out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        double const a = arguments[i] - 3.5;
        ASSERT_PRED_FORMAT2(testing_bits::sameBitsFormat, std::exp(a > -500.0 ? a : -500.0), out[i]);
    }
}

#if defined(__GLIBC__) && defined(__x86_64__)
// glibc's x86-64 exp is the method the kernels repeat: with AVX2 and FMA
// the vector path must be in use, or it was lost to a fault of ours.
TEST(ExpArray, VectorPathIsActiveOnGlibcX8664)
{
    if (!qel::detail::vectorExpUsable())
        GTEST_SKIP() << "no AVX2 and FMA";
    EXPECT_TRUE(qel::vectorExpActive());
}
#endif

// A self-check that could pass either kernel would let the wrong one run.
TEST(ExpKernelChoice, CheckArgumentsTellTheKernelsApart)
{
    if (!qel::detail::vectorExpUsable())
        GTEST_SKIP() << "no AVX2 and FMA";
    std::vector<double> const arguments = qel::detail::expCheckArguments();
    std::vector<double> fused(arguments.size());
    std::vector<double> plain(arguments.size());
    qel::detail::expArrayFused(arguments.data(), fused.data(), arguments.size());
    qel::detail::expArrayPlain(arguments.data(), plain.data(), arguments.size());
    int differences = 0;
    for (std::size_t i = 0; i < arguments.size(); ++i)
        differences += testing_bits::bitsOf(fused[i]) != testing_bits::bitsOf(plain[i]) ? 1 : 0;
    EXPECT_GE(differences, 11);
}

// A C library whose exp differs from the kernels on a single check
// argument: the library's own exp, one bit off there.
double differingArgument = 0.0;

double differingExp(double x)
{
    double const y = std::exp(x);
    if (testing_bits::bitsOf(x) != testing_bits::bitsOf(differingArgument))
        return y;
    return testing_bits::fromBits(testing_bits::bitsOf(y) ^ 1u);
}

struct DifferenceCase {
    char const* name;
    double argument;
};

class FallBack : public ::testing::TestWithParam<DifferenceCase> {};

TEST_P(FallBack, OnAnyDifferenceToTheLibrary)
{
    differingArgument = GetParam().argument;
    ExpKernel const kernel = qel::detail::chooseExpKernel(differingExp);
    EXPECT_EQ(qel::detail::expArrayScalar, kernel);
    EXPECT_FALSE(qel::detail::expKernelAgrees(qel::detail::expArrayFused, differingExp));
    EXPECT_FALSE(qel::detail::expKernelAgrees(qel::detail::expArrayPlain, differingExp));

    std::vector<double> const arguments = qel::detail::expCheckArguments();
    std::vector<double> results(arguments.size());
    kernel(arguments.data(), results.data(), arguments.size());
    expectLibraryBits(arguments, results);
}

// One argument of each kind: computed by the kernels, 1 + x, and answered
// by the library's exp inside the kernels.
INSTANTIATE_TEST_SUITE_P(ExpKernelChoice, FallBack, ::testing::Values(
    DifferenceCase{"CommonRange", 1.0},
    DifferenceCase{"LastOfTheRange", std::nextafter(512.0, 0.0)},
    DifferenceCase{"Tiny", 0x1p-60},
    DifferenceCase{"NegativeZero", -0.0},
    DifferenceCase{"SubnormalResult", -740.0},
    DifferenceCase{"Overflow", 710.0},
    DifferenceCase{"QuietNan", testing_bits::fromBits(0x7ff8000000000123u)}),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
