#include "VectorExp.h"
#include "VectorExpKernels.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace qel {

namespace detail {

namespace {

double fromBits(std::uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint64_t bitsOf(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A fixed stream of 64-bit words (splitmix64), the same on every platform.
class CheckStream {
public:
    std::uint64_t next()
    {
        state_ += 0x9e3779b97f4a7c15u;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }

    // Uniform on [lo, hi).
    double uniform(double lo, double hi)
    {
        double const unit = static_cast<double>(next() >> 11) * 0x1p-53;
        return lo + unit * (hi - lo);
    }

private:
    std::uint64_t state_ = 0x5eed0fe4a11c0dedu;
};

constexpr int randomCheckArguments = 512; // of each kind

} // namespace

double libraryExp(double x)
{
    return std::exp(x);
}

void expArrayScalar(double const* in, double* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = std::exp(in[i]);
}

std::vector<double> expCheckArguments()
{
    double const inf = std::numeric_limits<double>::infinity();
    double const maxFinite = std::numeric_limits<double>::max();
    double const minNormal = std::numeric_limits<double>::min();
    double const minSubnormal = std::numeric_limits<double>::denorm_min();
    double const overflowEdge = 0x1.62e42fefa39efp+9;    // largest x with a finite exp
    double const normalEdge = -0x1.6232bdd7abcd2p+9;     // exp(x) about the smallest normal
    double const underflowEdge = -0x1.74910d52d3052p+9;  // -1075 ln 2: exp(x) rounds to 0 from here

    std::vector<double> arguments = {
        0.0, minSubnormal, minNormal, 0x1p-60, 1e-17, 0.5, 1.0, 0x1p-8, 2.0, 100.0,
        // The kernels' range: |x| from 2^-54 to below 512.
        std::nextafter(0x1p-54, 0.0), 0x1p-54, std::nextafter(0x1p-54, 1.0),
        std::nextafter(512.0, 0.0), 512.0, std::nextafter(512.0, inf), 1000.0, 1024.0,
        // Overflow.
        std::nextafter(overflowEdge, 0.0), overflowEdge, std::nextafter(overflowEdge, inf),
        709.7, 709.79, 710.0, maxFinite, inf,
    };
    // Each of these for -x too.
    for (std::size_t i = 0, count = arguments.size(); i < count; ++i)
        arguments.push_back(-arguments[i]);

    // Underflow, subnormal results and zero.
    for (double x : {normalEdge, underflowEdge, -708.0, -708.4, -720.0, -740.0, -745.0,
                     -745.1, -745.2, -746.0}) {
        arguments.push_back(std::nextafter(x, -inf));
        arguments.push_back(x);
        arguments.push_back(std::nextafter(x, 0.0));
    }

    // NaNs: quiet and signalling, both signs, with and without a payload.
    for (std::uint64_t bits : {0x7ff8000000000000u, 0xfff8000000000000u, 0x7ff8000000000123u,
                               0xfffc0000abcdef01u, 0x7ff0000000000001u, 0xfff4000000000000u,
                               0x7fffffffffffffffu})
        arguments.push_back(fromBits(bits));

    // Arguments whose exp the library's FMA build and its SSE2 build round
    // apart in the last bit, spread over -504 < x < 257: one of the two
    // kernels fails on each.
    for (double x : {-0x1.f718e3089fe6p+8, -0x1.4f0113ecf1ad8p+8, -0x1.583e54b0d96b8p+6,
                     -0x1.064ca4361b5e9p+3, -0x1.f7d4f8278c70dp-1, -0x1.168e5e318ff17p-7,
                     0x1.381e0d6675a27p-7, 0x1.0e449d1521dd7p-5, 0x1.3b97c840878eep+0,
                     0x1.56e9926d8d26bp+5, 0x1.0056b488a5ecbp+8})
        arguments.push_back(x);

    // A spread over the whole range, a denser one over -8 ... 8, and
    // magnitudes from 2^-60 to 2^10 spread evenly over their binades.
    CheckStream stream;
    for (int i = 0; i < randomCheckArguments; ++i) {
        arguments.push_back(stream.uniform(-746.0, 710.0));
        arguments.push_back(stream.uniform(-8.0, 8.0));
        int const binade = static_cast<int>(stream.next() % 70) - 60;
        double const magnitude = std::ldexp(stream.uniform(1.0, 2.0), binade);
        arguments.push_back((stream.next() & 1) != 0 ? -magnitude : magnitude);
    }
    return arguments;
}

bool expKernelAgrees(ExpKernel kernel, double (*reference)(double))
{
    std::vector<double> const arguments = expCheckArguments();
    std::vector<double> results(arguments.size());
    kernel(arguments.data(), results.data(), arguments.size());
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (bitsOf(results[i]) != bitsOf(reference(arguments[i])))
            return false;
    }
    return true;
}

bool vectorExpUsable()
{
#if defined(QEL_VECTOR_EXP_KERNELS)
    return processorHas(avx2 | fma);
#else
    return false;
#endif
}

void expShiftedScalar(double const* in, double shift, double floor, double* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        double const a = in[i] - shift;
        out[i] = std::exp(a > floor ? a : floor);
    }
}

#if !defined(QEL_VECTOR_EXP_KERNELS)
// No vector kernel for this target: never chosen, and correct all the same.
void expArrayFused(double const* in, double* out, std::size_t n)
{
    expArrayScalar(in, out, n);
}

void expArrayPlain(double const* in, double* out, std::size_t n)
{
    expArrayScalar(in, out, n);
}

void expShiftedFused(double const* in, double shift, double floor, double* out, std::size_t n)
{
    expShiftedScalar(in, shift, floor, out, n);
}

void expShiftedPlain(double const* in, double shift, double floor, double* out, std::size_t n)
{
    expShiftedScalar(in, shift, floor, out, n);
}
#endif

ExpKernel chooseExpKernel(double (*reference)(double))
{
    if (vectorExpUsable()) {
        for (ExpKernel kernel : {expArrayFused, expArrayPlain}) {
            if (expKernelAgrees(kernel, reference))
                return kernel;
        }
    }
    return expArrayScalar;
}

ExpKernel activeExpKernel()
{
    static ExpKernel const kernel = chooseExpKernel(libraryExp); // thread-safe, once
    return kernel;
}

ExpShiftedKernel activeExpShiftedKernel()
{
    static ExpShiftedKernel const kernel = activeExpKernel() == expArrayFused   ? expShiftedFused
                                           : activeExpKernel() == expArrayPlain ? expShiftedPlain
                                                                                : expShiftedScalar;
    return kernel;
}

} // namespace detail

void expArray(double const* in, double* out, std::size_t n)
{
    detail::activeExpKernel()(in, out, n);
}

void expArrayShifted(double const* in, double shift, double floor, double* out, std::size_t n)
{
    detail::activeExpShiftedKernel()(in, shift, floor, out, n);
}

bool vectorExpActive()
{
    return detail::activeExpKernel() != detail::expArrayScalar;
}

} // namespace qel
