/*
 * Implements the C functions a MEX file calls, over a plain C++ array type, so that a test can run
 * a gateway inside its own process. A test builds inputs with the make functions and passes them
 * to call, which installs an ActiveCall and runs the gateway under setjmp. Each array the gateway
 * creates passes mayRefuse and is then recorded by created; an error goes through endCall, which
 * jumps back into invoke. When the gateway is done, call hands over the output slots and frees
 * recorded arrays that neither a slot nor a struct array holds. Refusals, interrupts and watchers
 * are process-wide settings that outlast a call, so a test sets them beforehand and resets them
 * afterwards.
 */
#include "MexHost.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <array>
#include <mutex>
#include <utility>

// One type serves every class: the data blocks are raw bytes, each of stored *
// elementSize(classId), and readers must go by classId. For a full numeric array stored is the
// product of dims, for a sparse one the number of its entries, and for a struct or cell array 0,
// since their contents are in fields.
struct mxArray_tag {
    mexhost::ClassId classId = mexhost::ClassId::Double;
    std::vector<mwSize> dims{0, 0};          // at least two, no trailing 1 beyond them
    bool sparse = false;
    std::vector<mwIndex> ir;                 // a sparse array's rows of its stored elements
    std::vector<mwIndex> jc;                 // and its columns' starts, cols + 1 (empty: no storage)
    std::size_t stored = 0;                  // elements held in each data block
    std::unique_ptr<unsigned char[]> real;   // null when nothing is stored
    std::unique_ptr<unsigned char[]> imag;   // null unless complex
    std::vector<std::string> fieldNames;     // of a struct array
    std::vector<mexhost::ArrayPtr> fields;   // element-major: fields[index * names + field]; a cell's elements
    // Set by mxSetField and read by call, which would otherwise delete the array a second time
    // after its struct array.
    bool owned = false;                      // stored in a struct array, which frees it
};

namespace mexhost {

namespace {

// Structs and cells give 0, so makeArray asks block for no bytes and their data pointers stay
// null.
std::size_t elementSize(ClassId classId)
{
    switch (classId) {
    case ClassId::Double: case ClassId::Int64: case ClassId::UInt64: return 8;
    case ClassId::Single: case ClassId::Int32: case ClassId::UInt32: return 4;
    case ClassId::Int16: case ClassId::UInt16: case ClassId::Char: return 2;
    case ClassId::Int8: case ClassId::UInt8: case ClassId::Logical: return 1;
    case ClassId::Struct: case ClassId::Cell: return 0;
    }
    return 1;
}

std::unique_ptr<unsigned char[]> block(std::size_t bytes, void const* source)
{
    // An empty array has no storage at all, so mxGetPr returns null for it.
    if (bytes == 0)
        return nullptr;
    // The trailing parentheses zero the bytes; the mxCreate functions rely on this when they pass
    // no source.
    std::unique_ptr<unsigned char[]> data(new unsigned char[bytes]());
    if (source != nullptr)
        std::memcpy(data.get(), source, bytes);
    return data;
}

// Gives dimensions the form the hosts report: {3} becomes {3, 1} and {2, 3, 1, 1} becomes {2, 3},
// while {4, 1} and {2, 1, 3} stay as they are. rowsOf and mxGetM index dims[0] on the strength of
// the minimum of two.
std::vector<mwSize> normalised(std::vector<std::size_t> dims)
{
    while (dims.size() < 2)
        dims.push_back(1);
    while (dims.size() > 2 && dims.back() == 1)
        dims.pop_back();
    return dims;
}

// The product of the dimensions from the first'th on.
std::size_t elementsOf(std::vector<std::size_t> const& dims, std::size_t first = 0)
{
    // Starting at 1 makes an empty range count as one element; a zero dimension makes the whole
    // product 0. For {2, 3, 4}, first = 1 gives 12.
    std::size_t n = 1;
    for (std::size_t d = first; d < dims.size(); ++d)
        n *= dims[d];
    return n;
}

// The count stored comes separately from dims because sparse, struct and cell arrays hold fewer
// elements than their dimensions span. A null real or imag gives zeros. With complex set but
// nothing stored, imag stays null and isComplex answers false.
ArrayPtr makeArray(ClassId classId, std::vector<std::size_t> const& dims, std::size_t stored,
                   void const* real, void const* imag, bool complex, bool sparse)
{
    ArrayPtr array(new mxArray_tag);
    array->classId = classId;
    array->dims = normalised(dims);
    array->sparse = sparse;
    array->stored = stored;
    std::size_t const bytes = stored * elementSize(classId);
    array->real = block(bytes, real);
    if (complex)
        array->imag = block(bytes, imag);
    return array;
}

// The call in progress: where an error jumps to, and what the call made.
struct ActiveCall {
    // Good only while invoke's frame is live, which is why errors are raised from inside the call
    // alone.
    std::jmp_buf jump;
    std::string message;
    std::string identifier;
    // Plain pointers that own nothing: until call sorts them, an array may be held by a slot, by a
    // struct array or by nobody.
    std::vector<mxArray*> created;
    long creations = 0; // asked for, refused or not
};

// Null outside a call. It is neither atomic nor locked, so creations and errors belong on the
// thread that made the call; a jump from another thread would also be undefined.
ActiveCall* activeCall = nullptr;

// The exit function each loaded MEX file registered, by the address the
// file is loaded at. A fixed table: registering allocates nothing, as in
// Octave, so a test that fails a call's allocations in turn fails none of
// the host's.
struct ExitFunction {
    // A null file marks a free entry.
    void const* file = nullptr;
    void (*function)() = nullptr;
};
// Guards the table below in both mexAtExit and runExitFunction.
std::mutex exitFunctionsMutex;
std::array<ExitFunction, 64> exitFunctions;

// The address the MEX file holding this code was loaded at.
void const* fileOf(void const* code)
{
    // The base address is the same for every function of one loaded file. That lets
    // runExitFunction, given the gateway, find the entry mexAtExit made from the exit function's
    // address.
    Dl_info info{};
    if (dladdr(code, &info) == 0)
        return nullptr;
    return info.dli_fbase;
}

// Atomic, as are the two watchers, so that one thread can set them while another polls.
std::atomic<bool> interruptPending{false};
std::atomic<void (*)()> interruptWatcher{nullptr};
std::atomic<void (*)()> errorWatcher{nullptr};
// Creations are counted from 0, so -1 matches none and nothing is refused.
long refusedCreation = -1;
Refusal refusal = Refusal::throwsOwn;

// Nothing in this frame has a destructor: the jump skips them.
[[noreturn]] void endCall(char const* identifier, char const* message)
{
    // Runs before the jump, while the frames of the MEX function still exist.
    if (void (*const watcher)() = errorWatcher.load())
        watcher();
    ActiveCall* const active = activeCall;
    // Without a call there is no jump buffer to return to, so the process ends.
    if (active == nullptr) {
        std::fprintf(stderr, "an error outside a call: %s\n", message);
        std::abort();
    }
    // Both texts are copied before the jump, because message may point into the frame of
    // mexErrMsgIdAndTxt, which the jump discards.
    active->identifier = identifier;
    active->message = message;
    std::longjmp(active->jump, 1);
}

// setjmp lives in a frame of its own that does nothing after the jump.
__attribute__((noinline)) bool invoke(ActiveCall& active, MexFunction f, int outputCount,
                                      mxArray** slots, int inputCount, mxArray const** inputs)
{
    // The first return gives 0 and goes on to run f. The longjmp in endCall makes setjmp return
    // again with 1, and false then tells call that the function did not finish.
    if (setjmp(active.jump) != 0)
        return false;
    f(outputCount, slots, inputCount, inputs);
    return true;
}

// Before each creation: refuses the one numbered refusedCreation.
void mayRefuse()
{
    // The count goes up whether or not the creation is refused, so at most one creation in a call
    // fails. With refusedCreation at 2, creations 0 and 1 pass, the third is refused and the
    // fourth passes again. Arrays made outside a call are not counted.
    if (activeCall == nullptr || activeCall->creations++ != refusedCreation)
        return;
    // The exception unwinds the MEX function and runs its destructors; the jump below runs none of
    // them.
    if (refusal == Refusal::throwsOwn)
        throw HostError{"failed to allocate memory"};
    endCall("MATLAB:nomem", "Out of memory.");
}

// Hands an array made by the MEX file to it, counted as made by the call.
mxArray* created(ArrayPtr array)
{
    // Recorded before release, so that the array still has an owner if push_back throws.
    if (activeCall != nullptr)
        activeCall->created.push_back(array.get());
    return array.release();
}

} // namespace

void ArrayDeleter::operator()(mxArray* array) const { delete array; }

ArrayPtr makeDouble(std::size_t rows, std::size_t cols, std::vector<double> const& real)
{
    return makeDouble({rows, cols}, real);
}

ArrayPtr makeDouble(std::vector<std::size_t> const& dims, std::vector<double> const& real)
{
    // Counted before the dimensions are normalised, which makes no difference: that step only adds
    // or drops ones. A mismatch aborts, since makeArray would otherwise read past the end of real.
    std::size_t const n = elementsOf(dims);
    if (real.size() != n)
        std::abort();
    return makeArray(ClassId::Double, dims, n, real.data(), nullptr, false, false);
}

ArrayPtr makeComplex(std::size_t rows, std::size_t cols, std::vector<double> const& real,
                     std::vector<double> const& imag)
{
    std::size_t const n = rows * cols;
    if (real.size() != n || imag.size() != n)
        std::abort();
    return makeArray(ClassId::Double, {rows, cols}, n, real.data(), imag.data(), true, false);
}

ArrayPtr makeRow(std::vector<double> const& real) { return makeDouble(1, real.size(), real); }

ArrayPtr makeScalar(double value) { return makeDouble(1, 1, {value}); }

ArrayPtr makeNumeric(ClassId classId, std::size_t rows, std::size_t cols)
{
    return makeArray(classId, {rows, cols}, rows * cols, nullptr, nullptr, false, false);
}

ArrayPtr makeNumericScalar(ClassId classId, double value)
{
    ArrayPtr array = makeNumeric(classId, 1, 1);
    unsigned char* const data = array->real.get();
    // Copies exactly the bytes of the type it is given, so each case must first cast to the type
    // its class stores. The cast drops the fraction for integer classes, 3.7 giving 3, and value
    // must lie within the type's range.
    auto const store = [data](auto typed) { std::memcpy(data, &typed, sizeof typed); };
    switch (classId) {
    case ClassId::Double: store(value); break;
    case ClassId::Single: store(static_cast<float>(value)); break;
    case ClassId::Int8: store(static_cast<std::int8_t>(value)); break;
    case ClassId::UInt8: case ClassId::Logical: store(static_cast<std::uint8_t>(value)); break;
    case ClassId::Int16: store(static_cast<std::int16_t>(value)); break;
    case ClassId::UInt16: case ClassId::Char: store(static_cast<std::uint16_t>(value)); break;
    case ClassId::Int32: store(static_cast<std::int32_t>(value)); break;
    case ClassId::UInt32: store(static_cast<std::uint32_t>(value)); break;
    case ClassId::Int64: store(static_cast<std::int64_t>(value)); break;
    case ClassId::UInt64: store(static_cast<std::uint64_t>(value)); break;
    // Neither class has a data block to write to.
    case ClassId::Struct: case ClassId::Cell: std::abort();
    }
    return array;
}

ArrayPtr makeChar(std::string const& text)
{
    // Each character takes one 16-bit unit, the width elementSize gives for Char. Empty text gives
    // a 1 x 0 array with no data block.
    std::vector<std::uint16_t> units(text.begin(), text.end());
    return makeArray(ClassId::Char, {1, text.size()}, text.size(), units.data(), nullptr, false,
                     false);
}

ArrayPtr makeLogical(std::size_t rows, std::size_t cols)
{
    return makeNumeric(ClassId::Logical, rows, cols);
}

ArrayPtr makeCell(std::size_t rows, std::size_t cols, std::vector<ArrayPtr> elements)
{
    if (elements.size() != rows * cols)
        std::abort();
    // Nothing is stored as data: the elements move into fields, so the cell array owns them and
    // frees them with itself.
    ArrayPtr array = makeArray(ClassId::Cell, {rows, cols}, 0, nullptr, nullptr, false, false);
    array->fields = std::move(elements);
    return array;
}

ArrayPtr makeSparse(std::size_t rows, std::size_t cols, std::vector<double> const& nonzeros)
{
    // The index vectors stay empty, so mxGetIr and mxGetJc return null for this array although it
    // has values.
    return makeArray(ClassId::Double, {rows, cols}, nonzeros.size(), nonzeros.data(), nullptr,
                     false, true);
}

ArrayPtr makeSparse(ClassId classId, std::size_t rows, std::size_t cols, std::vector<std::size_t> const& starts,
                    std::vector<std::size_t> const& rowIndices, std::vector<double> const& values,
                    std::vector<double> const& imag)
{
    // The size test comes first because it ensures starts is not empty when back() is called. The
    // entries of column c lie from starts[c] up to starts[c + 1]; that the starts ascend and the
    // row indices are below rows is left to the caller.
    if (starts.size() != cols + 1 || rowIndices.size() != values.size() || starts.back() != values.size() ||
        (classId != ClassId::Double && classId != ClassId::Logical) || (!imag.empty() && imag.size() != values.size()))
        std::abort();
    ArrayPtr array;
    if (classId == ClassId::Logical) {
        std::vector<std::uint8_t> truths;
        // Logical elements take one byte each, so the doubles are reduced to 0 or 1 first; a NaN
        // counts as true.
        for (double v : values)
            truths.push_back(v != 0.0 ? 1 : 0);
        array = makeArray(classId, {rows, cols}, values.size(), truths.data(), nullptr, false, true);
    } else {
        array = makeArray(classId, {rows, cols}, values.size(), values.data(), imag.data(), !imag.empty(), true);
    }
    array->ir.assign(rowIndices.begin(), rowIndices.end());
    array->jc.assign(starts.begin(), starts.end());
    return array;
}

// Scans full column by column, as the hosts lay matrices out. For 2 x 2 and {1, 0, 2, 3} it finds
// starts {0, 1, 3}, row indices {0, 0, 1} and values {1, 2, 3}.
ArrayPtr makeSparseOf(ClassId classId, std::size_t rows, std::size_t cols, std::vector<double> const& full)
{
    std::vector<std::size_t> starts{0}, rowIndices;
    std::vector<double> values;
    for (std::size_t c = 0; c < cols; ++c) {
        // The comparison drops zeros of either sign and keeps a NaN.
        for (std::size_t r = 0; r < rows; ++r)
            if (full[c * rows + r] != 0.0) {
                rowIndices.push_back(r);
                values.push_back(full[c * rows + r]);
            }
        // Pushed for an empty column too, which repeats the previous start and brings the total to
        // cols + 1.
        starts.push_back(values.size());
    }
    return makeSparse(classId, rows, cols, starts, rowIndices, values);
}

ClassId classOf(mxArray const* array) { return array->classId; }
std::size_t rowsOf(mxArray const* array) { return array->dims[0]; }
// Without allocating: mxGetN cannot fail in a real host.
std::size_t colsOf(mxArray const* array) { return elementsOf(array->dims, 1); }
std::vector<std::size_t> dimsOf(mxArray const* array) { return array->dims; }
bool isComplex(mxArray const* array) { return array->imag != nullptr; }

std::vector<std::string> fieldNamesOf(mxArray const* array) { return array->fieldNames; }

// Returns null for an unknown name, an index past the end or a field that was not set. With two
// names, field 0 of element 1 is at position 1 * 2 + 0 = 2.
mxArray const* fieldOf(mxArray const* array, std::size_t index, std::string const& name)
{
    std::size_t const names = array->fieldNames.size();
    for (std::size_t f = 0; f < names; ++f)
        if (array->fieldNames[f] == name && index < elementsOf(array->dims))
            return array->fields[index * names + f].get();
    return nullptr;
}

// The class is not checked here: the data is read as 16-bit units, so array must be a char array.
// Keeping the low byte of each unit restores what makeChar widened.
std::string textOf(mxArray const* array)
{
    std::string text;
    auto const* units = reinterpret_cast<std::uint16_t const*>(array->real.get());
    for (std::size_t k = 0; k < array->stored; ++k)
        text.push_back(static_cast<char>(units[k]));
    return text;
}

CallResult call(MexFunction f, int outputCount, std::vector<mxArray const*> const& inputs)
{
    // There is one slot even when no output is asked for, because a MEX function may set its first
    // output regardless, as the hosts allow.
    std::vector<mxArray*> slots(outputCount > 1 ? outputCount : 1, nullptr);
    std::vector<mxArray const*> inputSlots(inputs);
    auto active = std::make_unique<ActiveCall>();
    // Kept so that a call made from within another puts the outer one back when it ends.
    ActiveCall* const outer = activeCall;
    activeCall = active.get();
    bool const completed = invoke(*active, f, outputCount, slots.data(),
                                  static_cast<int>(inputSlots.size()), inputSlots.data());
    activeCall = outer;

    CallResult result;
    result.failed = !completed;
    result.message = active->message;
    result.identifier = active->identifier;
    result.arraysCreated = static_cast<int>(active->created.size());
    // After an error no slot is handed over. The arrays the function had already put there are
    // still listed in created, so the loops below free them.
    for (mxArray*& slot : slots)
        result.slots.emplace_back(completed ? std::exchange(slot, nullptr) : nullptr);
    // Those held by a struct array are freed with it: every flag is read
    // before anything is freed.
    std::vector<mxArray*> unstored;
    // An array ends in one of three ways: a struct array frees it, the result keeps it, or it is
    // deleted here. If a call fails after filling a struct, only the struct is deleted and its
    // fields go with it. Inputs are not in the list, so they stay the test's own.
    for (mxArray* made : active->created) {
        if (made->owned)
            continue;
        bool stored = false;
        for (ArrayPtr const& kept : result.slots)
            stored = stored || kept.get() == made;
        if (!stored)
            unstored.push_back(made);
    }
    for (mxArray* made : unstored)
        delete made;
    return result;
}

void runExitFunction(MexFunction f)
{
    void const* const file = fileOf(reinterpret_cast<void const*>(f));
    void (*exitFunction)() = nullptr;
    {
        // The lock covers only the lookup; the exit function itself runs after it is released.
        std::lock_guard<std::mutex> lock(exitFunctionsMutex);
        // The null test matters because free entries have a null file and would match an address
        // that was not found. Clearing the entry makes a second run do nothing until the file
        // registers again.
        for (ExitFunction& e : exitFunctions)
            if (file != nullptr && e.file == file)
                exitFunction = std::exchange(e.function, nullptr), e.file = nullptr;
    }
    if (exitFunction != nullptr)
        exitFunction();
}

void setInterruptPending(bool pending) { interruptPending.store(pending); }

void setInterruptWatcher(void (*watcher)()) { interruptWatcher.store(watcher); }

void setErrorWatcher(void (*watcher)()) { errorWatcher.store(watcher); }

void refuseCreation(long index, Refusal how)
{
    // Stays in force for later calls, each of which counts its creations from 0 again; a negative
    // index turns refusals off.
    refusedCreation = index;
    refusal = how;
}

} // namespace mexhost

using mexhost::ClassId;

extern "C" {

void mexErrMsgTxt(const char* message) { mexhost::endCall("", message); }

void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...)
{
    char message[1024];
    std::va_list args;
    va_start(args, format);
    // Text longer than 1023 characters is cut to fit, with its terminating zero.
    std::vsnprintf(message, sizeof message, format, args);
    // Has to come before endCall, which does not return.
    va_end(args);
    mexhost::endCall(identifier, message);
}

int mexAtExit(void (*exitFunction)(void))
{
    void const* const file = mexhost::fileOf(reinterpret_cast<void const*>(exitFunction));
    if (mexhost::activeCall == nullptr || file == nullptr) {
        std::fprintf(stderr, "mexAtExit outside a call, or of no MEX file\n");
        std::abort();
    }
    std::lock_guard<std::mutex> lock(mexhost::exitFunctionsMutex);
    mexhost::ExitFunction* free = nullptr;
    // The search goes on past the first free entry, because runExitFunction leaves gaps and the
    // file's own entry may lie beyond one.
    for (mexhost::ExitFunction& e : mexhost::exitFunctions) {
        if (e.file == file) {
            e.function = exitFunction; // the last registered replaces any before
            return 0;
        }
        if (e.file == nullptr && free == nullptr)
            free = &e;
    }
    // A full table is reported as failure by a nonzero result, not by an error.
    if (free == nullptr)
        return 1;
    *free = {file, exitFunction};
    return 0;
}

// MATLAB's name for it; the MEX file looks it up when it is loaded.
bool utIsInterruptPending()
{
    // Called before the flag is read, so a watcher that sets the flag is answered by this same
    // poll.
    if (void (*const watcher)() = mexhost::interruptWatcher.load())
        watcher();
    return mexhost::interruptPending.load();
}

bool mxIsNumeric(const mxArray* array)
{
    return array->classId != ClassId::Char && array->classId != ClassId::Logical && array->classId != ClassId::Cell;
}

bool mxIsDouble(const mxArray* array) { return array->classId == ClassId::Double; }

bool mxIsLogical(const mxArray* array) { return array->classId == ClassId::Logical; }

mxLogical* mxGetLogicals(const mxArray* array) { return reinterpret_cast<mxLogical*>(array->real.get()); }

bool mxIsSparse(const mxArray* array) { return array->sparse; }

// The hosts' interface hands out a writable pointer from a const array, hence the cast.
mwIndex* mxGetIr(const mxArray* array) { return array->ir.empty() ? nullptr : const_cast<mwIndex*>(array->ir.data()); }

mwIndex* mxGetJc(const mxArray* array) { return array->jc.empty() ? nullptr : const_cast<mwIndex*>(array->jc.data()); }

mwSize mxGetNzmax(const mxArray* array) { return array->stored; }

size_t mxGetNumberOfElements(const mxArray* array) { return mexhost::elementsOf(array->dims); }

mwSize mxGetNumberOfDimensions(const mxArray* array) { return array->dims.size(); }

// Points into the array's own vector, so it lasts only as long as the array does.
const mwSize* mxGetDimensions(const mxArray* array) { return array->dims.data(); }

// No class check: the bytes are the array's own whatever it holds, so callers test mxIsDouble
// first.
double* mxGetPr(const mxArray* array) { return reinterpret_cast<double*>(array->real.get()); }

bool mxIsChar(const mxArray* array) { return array->classId == ClassId::Char; }

bool mxIsCell(const mxArray* array) { return array->classId == ClassId::Cell; }

mxArray* mxGetCell(const mxArray* array, mwIndex index)
{
    return array->classId == ClassId::Cell && index < array->fields.size() ? array->fields[index].get() : nullptr;
}

bool mxIsComplex(const mxArray* array) { return mexhost::isComplex(array); }

double mxGetScalar(const mxArray* array)
{
    // An empty array has a null data block, which the copy below must not touch.
    if (array->stored == 0)
        return 0.0;
    unsigned char const* const data = array->real.get();
    // The argument only selects the type; its value is overwritten by the first element's bytes. A
    // 64-bit integer beyond 2^53 may be rounded in the conversion.
    auto const first = [data](auto typed) {
        std::memcpy(&typed, data, sizeof typed);
        return static_cast<double>(typed);
    };
    switch (array->classId) {
    case ClassId::Double: return first(double{});
    case ClassId::Single: return first(float{});
    case ClassId::Int8: return first(std::int8_t{});
    case ClassId::UInt8: return first(std::uint8_t{});
    case ClassId::Int16: return first(std::int16_t{});
    case ClassId::UInt16: case ClassId::Char: return first(std::uint16_t{});
    case ClassId::Int32: return first(std::int32_t{});
    case ClassId::UInt32: return first(std::uint32_t{});
    case ClassId::Int64: return first(std::int64_t{});
    case ClassId::UInt64: return first(std::uint64_t{});
    case ClassId::Logical: return first(std::uint8_t{});
    case ClassId::Struct: case ClassId::Cell: return 0.0;
    }
    return 0.0;
}

int mxGetString(const mxArray* array, char* text, mwSize size)
{
    // There is no room even for the terminating zero, so text is left untouched.
    if (size == 0)
        return 1;
    std::string const whole = array->classId == ClassId::Char ? mexhost::textOf(array) : std::string();
    // One place is kept for the terminator: "abcdef" with size 4 gives "abc" and the result 1,
    // while size 7 takes it whole and gives 0. An array of another class gives an empty string and
    // 1.
    std::size_t const copied = std::min<std::size_t>(whole.size(), size - 1);
    std::memcpy(text, whole.data(), copied);
    text[copied] = '\0';
    return array->classId == ClassId::Char && copied == whole.size() ? 0 : 1;
}

mxArray* mxCreateDoubleMatrix(mwSize rows, mwSize cols, mxComplexity complexity)
{
    // Asked before anything is allocated, so a refused creation leaves nothing to free.
    mexhost::mayRefuse();
    return mexhost::created(mexhost::makeArray(ClassId::Double, {rows, cols}, rows * cols, nullptr,
                                               nullptr, complexity == mxCOMPLEX, false));
}

mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID classId,
                              mxComplexity complexity)
{
    // Indexed by classId - mxDOUBLE_CLASS, so the order must follow the hosts' numbering of the
    // numeric classes.
    static ClassId const classes[] = {
        ClassId::Double, ClassId::Single, ClassId::Int8,  ClassId::UInt8, ClassId::Int16,
        ClassId::UInt16, ClassId::Int32,  ClassId::UInt32, ClassId::Int64, ClassId::UInt64,
    };
    mexhost::mayRefuse();
    // Only the numeric classes, which the hosts number from mxDOUBLE_CLASS.
    if (classId < mxDOUBLE_CLASS || classId > mxUINT64_CLASS)
        std::abort();
    std::vector<std::size_t> const sizes(dims, dims + ndim);
    return mexhost::created(mexhost::makeArray(classes[classId - mxDOUBLE_CLASS], sizes, mexhost::elementsOf(sizes),
                                               nullptr, nullptr, complexity == mxCOMPLEX, false));
}

}

extern "C" {

size_t mxGetM(const mxArray* array) { return array->dims[0]; }

size_t mxGetN(const mxArray* array) { return mexhost::colsOf(array); }

// The hosts' creations of numeric arrays whose elements are not set, which
// the MEX file looks up by name: here every byte 0xA5, so that an element
// the MEX file neither sets nor writes shows.
mxArray* mxCreateUninitNumericArray(mwSize ndim, const mwSize* dims, mxClassID classId, mxComplexity complexity)
{
    // Goes through the ordinary creation, so it is counted once, can be refused and is recorded
    // for the call.
    mxArray* const array = mxCreateNumericArray(ndim, dims, classId, complexity);
    // An empty array has no block to fill.
    if (array->real)
        std::memset(array->real.get(), 0xA5, array->stored * mexhost::elementSize(array->classId));
    if (array->imag)
        std::memset(array->imag.get(), 0xA5, array->stored * mexhost::elementSize(array->classId));
    return array;
}

mxArray* mxCreateUninitNumericMatrix(mwSize rows, mwSize cols, mxClassID classId, mxComplexity complexity)
{
    mwSize const dims[] = {rows, cols};
    return mxCreateUninitNumericArray(2, dims, classId, complexity);
}

mxArray* mxCreateStructMatrix(mwSize rows, mwSize cols, int fieldCount, const char** fieldNames)
{
    mexhost::mayRefuse();
    mexhost::ArrayPtr array = mexhost::makeArray(ClassId::Struct, {rows, cols}, 0, nullptr, nullptr, false, false);
    for (int f = 0; f < fieldCount; ++f)
        array->fieldNames.emplace_back(fieldNames[f]);
    // Every field starts as null, and fieldOf returns null for it until mxSetField stores a value.
    array->fields.resize(rows * cols * static_cast<std::size_t>(fieldCount));
    return mexhost::created(std::move(array));
}

mxArray* mxCreateString(const char* text)
{
    mexhost::mayRefuse();
    return mexhost::created(mexhost::makeChar(text));
}

void mxSetField(mxArray* structArray, mwIndex index, const char* name, mxArray* value)
{
    std::size_t const names = structArray->fieldNames.size();
    for (std::size_t f = 0; f < names; ++f) {
        if (structArray->fieldNames[f] != name)
            continue;
        if (index >= mexhost::elementsOf(structArray->dims))
            std::abort();
        // From here on the struct array is the owner, and call must leave value alone; value is
        // written to, so it must not be null.
        value->owned = true;
        structArray->fields[index * names + f].reset(value);
        return;
    }
    std::fprintf(stderr, "mxSetField: no field %s\n", name);
    std::abort();
}

}
