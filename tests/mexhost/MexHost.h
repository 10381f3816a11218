#pragma once

// An in-process MEX host for tests: it makes arrays of every class a caller
// can pass, calls a MEX file's mexFunction the way MATLAB does, and owns what
// the call returns. mexErrMsgTxt and mexErrMsgIdAndTxt end the call (they jump
// back into the host, running no destructor in the MEX file) and the error's
// message and identifier are handed back. A pending Ctrl-C is reported to the
// MEX file through utIsInterruptPending, as MATLAB reports it.

#include "mex.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mexhost {

enum class ClassId {
    Double, Single, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, UInt64, Char, Logical, Struct, Cell
};

struct ArrayDeleter {
    void operator()(mxArray* array) const;
};
using ArrayPtr = std::unique_ptr<mxArray, ArrayDeleter>;

// Every array holds exactly its elements, so a read past the end is a heap
// overflow that the sanitizers see; an array without elements has no data.
ArrayPtr makeDouble(std::size_t rows, std::size_t cols, std::vector<double> const& real);
// Of any number of dimensions, kept as the host keeps them: at least two, no
// trailing sizes of 1 beyond the second.
ArrayPtr makeDouble(std::vector<std::size_t> const& dims, std::vector<double> const& real);
ArrayPtr makeComplex(std::size_t rows, std::size_t cols, std::vector<double> const& real,
                     std::vector<double> const& imag);
ArrayPtr makeRow(std::vector<double> const& real);
ArrayPtr makeScalar(double value);
ArrayPtr makeNumeric(ClassId classId, std::size_t rows, std::size_t cols); // zero bytes
ArrayPtr makeNumericScalar(ClassId classId, double value); // value converted to the class
ArrayPtr makeChar(std::string const& text);
ArrayPtr makeLogical(std::size_t rows, std::size_t cols);
// A rows x cols cell array of the elements, in column-major order (null
// for an empty cell); the cell owns them.
ArrayPtr makeCell(std::size_t rows, std::size_t cols, std::vector<ArrayPtr> elements);
// A sparse double array stores only its nonzeros (at no rows: for refusals).
ArrayPtr makeSparse(std::size_t rows, std::size_t cols, std::vector<double> const& nonzeros);
// A sparse array of class Double or Logical in compressed columns, as the
// hosts keep one: column c's elements at [starts[c], starts[c + 1]) of
// rowIndices and values (a logical one's true where the value is not 0);
// complex with imag (as long as values) where it is not empty.
ArrayPtr makeSparse(ClassId classId, std::size_t rows, std::size_t cols, std::vector<std::size_t> const& starts,
                    std::vector<std::size_t> const& rowIndices, std::vector<double> const& values,
                    std::vector<double> const& imag = {});
// The same array of a full column-major one's nonzeros.
ArrayPtr makeSparseOf(ClassId classId, std::size_t rows, std::size_t cols, std::vector<double> const& full);

ClassId classOf(mxArray const* array);
std::size_t rowsOf(mxArray const* array);
std::size_t colsOf(mxArray const* array); // the product of every size after the first
std::vector<std::size_t> dimsOf(mxArray const* array);
bool isComplex(mxArray const* array);
// A struct array's field names, and the value of one field of one element
// (null when it was never set, or there is no such field).
std::vector<std::string> fieldNamesOf(mxArray const* array);
mxArray const* fieldOf(mxArray const* array, std::size_t index, std::string const& name);
// The text of a char array, one byte per character.
std::string textOf(mxArray const* array);

using MexFunction = void (*)(int, mxArray**, int, mxArray const**);

struct CallResult {
    bool failed = false;          // the call ended in an error
    std::string message;          // its message
    std::string identifier;       // its identifier, empty after mexErrMsgTxt
    std::vector<ArrayPtr> slots;  // max(outputCount, 1) output slots, null where unwritten
    int arraysCreated = 0;        // arrays the call made, stored or not
};

// Calls f with outputCount requested outputs and the given inputs. Output
// slots are exactly max(outputCount, 1) long, as MATLAB passes them; arrays
// that the call made but did not store, and all of them on failure, are freed.
CallResult call(MexFunction f, int outputCount, std::vector<mxArray const*> const& inputs);

// What a host does as it unloads a MEX file (clear, or its exit): runs the
// exit function the file registered with mexAtExit, once; nothing when it
// registered none.
void runExitFunction(MexFunction f);

// Whether the user has pressed Ctrl-C, until it is set back to false.
void setInterruptPending(bool pending);

// Called each time a MEX file asks whether Ctrl-C is pending, on the thread
// that asks, until it is set back to null: a test sees the call between its
// pieces of work.
void setInterruptWatcher(void (*watcher)());

// How a host refuses to make an array when memory runs out. Octave raises
// its error: an exception of a type of its own, thrown through the MEX
// file's frames. MATLAB ends the call inside the creation with an error of
// its own (identifier "MATLAB:nomem"), running no destructor of the MEX
// file's.
enum class Refusal { throwsOwn, endsCall };

// The exception of a throwsOwn refusal: of no type the MEX file knows.
struct HostError {
    char const* message;
};

// From now on the creation numbered index of each call (0 for its first
// array) is refused that way; a negative index refuses none.
void refuseCreation(long index, Refusal how = Refusal::throwsOwn);

// Called when a MEX file ends its call with an error, before the host
// handles it, until it is set back to null: a test sees where the call's
// own work ended.
void setErrorWatcher(void (*watcher)());

} // namespace mexhost
