#pragma once

// The arrays a call returns, made through the host before the call's work,
// where a refusal is still an error of the call's own: std::bad_alloc, which
// serveCall turns into outOfMemory. A host reports a failed creation in its
// own way: Octave raises its error, an exception of its own type thrown
// through our frames; MATLAB ends the call inside the creation, running no
// destructor of ours. So the storage is first asked of our own allocator,
// whose refusal is ours in every host; a creation is then made while no
// worker thread of the call runs (a creation that never returns strands
// none), and an exception of the host's from it becomes std::bad_alloc.

#include "mex.h"

#include <cstddef>

namespace qel {

// What a host keeps for one array beside its elements, about.
constexpr std::size_t arrayAllowance = 256; // bytes

// Bytes that add up, saturating: a size past what memory can hold stays too
// large to allocate.
class Storage {
public:
    Storage& add(std::size_t count, std::size_t size); // count things of size bytes each
    // An array of count elements of size bytes each, with its allowance.
    Storage& array(std::size_t count, std::size_t size) { return add(count, size).add(1, arrayAllowance); }
    std::size_t bytes() const { return bytes_; }

private:
    std::size_t bytes_ = 0;
};

// Throws std::bad_alloc unless our own allocator can give storage.bytes()
// at once; nothing is held when it returns.
void ensureStorage(Storage const& storage);

// The host's creations, each a new array or std::bad_alloc.
mxArray* newDoubleMatrix(std::size_t rows, std::size_t cols); // zero-filled

// The same, and an array of those dimensions, with elements not yet set,
// where the host makes them so (Octave does, and MATLAB from R2015a); else
// zero-filled. For results whose every element the solve writes: the host's
// own fill of a large array is a stretch that no Ctrl-C can stop (Octave's
// takes some 50 ms for 1e7 elements), and touches memory that an error
// then has to give back. The test host sets such elements to a pattern of
// bytes, so that one left unwritten shows.
mxArray* newUnsetDoubleMatrix(std::size_t rows, std::size_t cols);
mxArray* newUnsetDoubleArray(mwSize dimensions, mwSize const* sizes);
mxArray* newStructMatrix(std::size_t rows, std::size_t cols, int fieldCount, char const** fieldNames);
mxArray* newString(char const* text);

} // namespace qel
