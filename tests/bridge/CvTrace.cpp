/*
 * Stands between the code under test and OpenCV, keeping a log in fixed arrays and failing on
 * demand. Each wrapper appends a numeric event, throws if its switch is armed, and otherwise goes
 * on to the real function; calls() turns the events into text afterwards. A matrix is known by its
 * index in made, which the other wrappers find again from its address. All state is global and has
 * no lock, so one thread at a time may use it, and reset() starts a new record.
 */
#include "CvTrace.h"

#include <opencv2/core/core_c.h>

#include <cstdio>
#include <cstdlib>
#include <new>

extern "C" {
// With --wrap, the linker resolves these names to OpenCV's own functions; a plain call to
// cvCreateMat here would come back to the wrapper.
CvMat* __real_cvCreateMat(int rows, int cols, int type);
void __real_cvReleaseMat(CvMat** mat);
void __real_cvEigenVV(CvArr* mat, CvArr* evects, CvArr* evals, double eps, int lowindex, int highindex);
int __real_cvSolve(CvArr const* src1, CvArr const* src2, CvArr* dst, int method);
}

namespace {

enum class Kind { Create, Release, EigenVV, Solve };

// Holds numbers rather than text, since building strings could allocate and so advance the
// allocation countdown.
struct Event {
    Kind kind;
    int mat[3];   // matrix numbers; -1 for a matrix the record did not see made
    int args[4];  // create: rows, cols, type; eigenVV: low, high; solve: method
    double eps;   // eigenVV only
};

constexpr int maxEvents = 256;
constexpr int maxMatrices = 64;

Event events[maxEvents];
int eventCount = 0;
CvMat const* made[maxMatrices]; // made[k] is matrix #k
bool released[maxMatrices];
int madeCount = 0;
int releasedOrder[maxMatrices];
int releasedCount = 0;

int createsUntilFailure = 0;    // 0: disarmed
bool computationFails = false;
std::size_t allocationsUntilFailure = 0; // 0: disarmed
bool allocationFired = false;

// The live matrix at that address: an address may come back from
// cvCreateMat once its earlier matrix has been released.
int numberOf(void const* mat)
{
    // If #0 was released and #2 got its address, the lookup gives #2.
    for (int k = madeCount - 1; k >= 0; --k)
        if (made[k] == mat && !released[k])
            return k;
    return -1;
}

void record(Event const& event)
{
    // Once 256 events are held, later ones are dropped, though the calls themselves still go
    // through.
    if (eventCount < maxEvents)
        events[eventCount++] = event;
}

std::string matName(int number)
{
    return number < 0 ? std::string("#?") : "#" + std::to_string(number);
}

} // namespace

extern "C" CvMat* __wrap_cvCreateMat(int rows, int cols, int type)
{
    // Armed with 2, the first call counts down to 1 and passes, the second reaches 0 and throws,
    // and later calls pass again. The throw precedes both creation and recording, so the failed
    // call leaves no number and no event.
    if (createsUntilFailure != 0 && --createsUntilFailure == 0)
        throw cv_trace::SimulatedOpenCvFailure{};
    CvMat* const mat = __real_cvCreateMat(rows, cols, type);
    if (madeCount < maxMatrices) {
        // reset() leaves old flags in place, so the slot is cleared as it is reused.
        released[madeCount] = false;
        made[madeCount++] = mat;
    }
    record({Kind::Create, {madeCount - 1, -1, -1}, {rows, cols, type, 0}, 0.0});
    return mat;
}

extern "C" void __wrap_cvReleaseMat(CvMat** mat)
{
    // Looked up before the real release, which frees the matrix and nulls the caller's pointer.
    int const number = mat != nullptr ? numberOf(*mat) : -1;
    record({Kind::Release, {number, -1, -1}, {0, 0, 0, 0}, 0.0});
    if (number >= 0 && !released[number]) {
        released[number] = true;
        releasedOrder[releasedCount++] = number;
    }
    __real_cvReleaseMat(mat);
}

extern "C" void __wrap_cvEigenVV(CvArr* mat, CvArr* evects, CvArr* evals, double eps, int lowindex, int highindex)
{
    // Recorded before the switch is tested, so a computation made to fail still appears in
    // calls().
    record({Kind::EigenVV, {numberOf(mat), numberOf(evects), numberOf(evals)}, {lowindex, highindex, 0, 0}, eps});
    if (computationFails)
        throw cv_trace::SimulatedOpenCvFailure{};
    __real_cvEigenVV(mat, evects, evals, eps, lowindex, highindex);
}

extern "C" int __wrap_cvSolve(CvArr const* src1, CvArr const* src2, CvArr* dst, int method)
{
    record({Kind::Solve, {numberOf(src1), numberOf(src2), numberOf(dst)}, {method, 0, 0, 0}, 0.0});
    if (computationFails)
        throw cv_trace::SimulatedOpenCvFailure{};
    return __real_cvSolve(src1, src2, dst, method);
}

// Every operator new of the test executable, the bridge's included, passes
// here; the array and nothrow forms of the standard library call it.
void* operator new(std::size_t size)
{
    // Reaching 0 also disarms the countdown, so allocations made while the exception is handled
    // succeed.
    if (allocationsUntilFailure != 0 && --allocationsUntilFailure == 0) {
        allocationFired = true;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which operator new must not.
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace cv_trace {

// Matrices still alive from before are not freed; they just lose their numbers and show as #? from
// then on.
void reset()
{
    eventCount = 0;
    madeCount = 0;
    releasedCount = 0;
    createsUntilFailure = 0;
    computationFails = false;
    allocationsUntilFailure = 0;
    allocationFired = false;
}

// Allocates through the operator new above, so disarm an allocation failure before calling it.
std::vector<std::string> calls()
{
    std::vector<std::string> lines;
    char text[160];
    for (int i = 0; i < eventCount; ++i) {
        Event const& e = events[i];
        switch (e.kind) {
        case Kind::Create:
            std::snprintf(text, sizeof text, "create %dx%d type %d -> %s", e.args[0], e.args[1], e.args[2],
                          matName(e.mat[0]).c_str());
            break;
        case Kind::Release:
            std::snprintf(text, sizeof text, "release %s", matName(e.mat[0]).c_str());
            break;
        case Kind::EigenVV:
            std::snprintf(text, sizeof text, "eigenVV %s %s %s eps %g low %d high %d", matName(e.mat[0]).c_str(),
                          matName(e.mat[1]).c_str(), matName(e.mat[2]).c_str(), e.eps, e.args[0], e.args[1]);
            break;
        case Kind::Solve:
            std::snprintf(text, sizeof text, "solve %s %s %s method %d", matName(e.mat[0]).c_str(),
                          matName(e.mat[1]).c_str(), matName(e.mat[2]).c_str(), e.args[0]);
            break;
        }
        lines.emplace_back(text);
    }
    return lines;
}

int liveMatrices()
{
    int live = 0;
    for (int k = 0; k < madeCount; ++k)
        live += released[k] ? 0 : 1;
    return live;
}

// Two pointers select the vector's range constructor, not a list of two elements.
std::vector<int> releaseOrder() { return {releasedOrder, releasedOrder + releasedCount}; }

int createdMatrices() { return madeCount; }

void failCreateAt(int n) { createsUntilFailure = n; }

void failComputation() { computationFails = true; }

void failAllocationAt(std::size_t n)
{
    // Disarming with 0 clears this as well, so read allocationFailureFired() first.
    allocationFired = false;
    allocationsUntilFailure = n;
}

bool allocationFailureFired() { return allocationFired; }

} // namespace cv_trace
