#include "HostArrays.h"

#include "InterruptCheck.h"

#include <limits>
#include <new>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace qel {

namespace {

constexpr std::size_t tooLarge = std::numeric_limits<std::size_t>::max();

std::size_t timesSaturated(std::size_t a, std::size_t b)
{
    return b != 0 && a > tooLarge / b ? tooLarge : a * b;
}

std::size_t plusSaturated(std::size_t a, std::size_t b)
{
    return a > tooLarge - b ? tooLarge : a + b;
}

// The array that create() makes through the host, or std::bad_alloc. The
// creation only allocates, so whatever the host throws from it is its report
// that memory ran out (Octave's error "failed to allocate"); it is dropped
// here, and the call's own error raised in its place once the call's frames
// are gone.
template <class Create>
mxArray* created(Create const& create)
{
    mxArray* array = nullptr;
    try {
        array = create();
    } catch (std::bad_alloc const&) {
        throw;
#if defined(__GLIBCXX__)
    } catch (abi::__forced_unwind const&) {
        throw; // a cancelled thread must go on unwinding
#endif
    } catch (...) {
        throw std::bad_alloc();
    }
    if (array == nullptr)
        throw std::bad_alloc();
    return array;
}

// The host's creations of arrays whose elements are not set, looked up by
// name rather than imported, so that the MEX file loads in a host without
// them; null where the host has none.
struct UnsetCreations {
    mxArray* (*matrix)(mwSize rows, mwSize cols, mxClassID classId, mxComplexity complexity) = nullptr;
    mxArray* (*array)(mwSize dimensions, mwSize const* sizes, mxClassID classId, mxComplexity complexity) = nullptr;
};

UnsetCreations const& unsetCreations()
{
    static UnsetCreations const found = [] {
        UnsetCreations c;
        c.matrix = reinterpret_cast<decltype(c.matrix)>(hostSymbol("mxCreateUninitNumericMatrix"));
        c.array = reinterpret_cast<decltype(c.array)>(hostSymbol("mxCreateUninitNumericArray"));
        return c;
    }();
    return found;
}

} // namespace

Storage& Storage::add(std::size_t count, std::size_t size)
{
    bytes_ = plusSaturated(bytes_, timesSaturated(count, size));
    return *this;
}

void ensureStorage(Storage const& storage)
{
    if (storage.bytes() == 0)
        return;
    // Stored through a volatile, so that the pair is not optimised away.
    void* volatile block = ::operator new(storage.bytes());
    ::operator delete(block);
}

mxArray* newDoubleMatrix(std::size_t rows, std::size_t cols)
{
    return created([&] { return mxCreateDoubleMatrix(rows, cols, mxREAL); });
}

mxArray* newDoubleArray(mwSize dimensions, mwSize const* sizes)
{
    return created([&] { return mxCreateNumericArray(dimensions, sizes, mxDOUBLE_CLASS, mxREAL); });
}

mxArray* newUnsetDoubleMatrix(std::size_t rows, std::size_t cols)
{
    if (auto const create = unsetCreations().matrix)
        return created([&] { return create(rows, cols, mxDOUBLE_CLASS, mxREAL); });
    return newDoubleMatrix(rows, cols);
}

mxArray* newUnsetDoubleArray(mwSize dimensions, mwSize const* sizes)
{
    if (auto const create = unsetCreations().array)
        return created([&] { return create(dimensions, sizes, mxDOUBLE_CLASS, mxREAL); });
    return newDoubleArray(dimensions, sizes);
}

mxArray* newStructMatrix(std::size_t rows, std::size_t cols, int fieldCount, char const** fieldNames)
{
    return created([&] { return mxCreateStructMatrix(rows, cols, fieldCount, fieldNames); });
}

mxArray* newString(char const* text)
{
    return created([&] { return mxCreateString(text); });
}

} // namespace qel
