// An allocation that fails inside the call must reach the caller as an error
// of the call, not as a C++ exception thrown into the host.

#include "MexFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace {
bool failLargeAllocations = false;
constexpr std::size_t largeAllocation = 1 << 20;
}

// Replaces the global allocator for this process, the loaded MEX file included.
void* operator new(std::size_t size)
{
    if (failLargeAllocations && size >= largeAllocation)
        throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct Case {
    char const* name;
    char const* file;
    int outputCount;
    std::vector<mexhost::ArrayPtr> (*inputs)();
};

// Large enough that each case's first allocation of its own fails.
std::vector<double> largeValues()
{
    std::vector<double> values(largeAllocation / sizeof(double) * 2, 0.5);
    values[0] = 0.25;
    return values;
}

std::vector<mexhost::ArrayPtr> arrays(mexhost::ArrayPtr a, mexhost::ArrayPtr b,
                                      mexhost::ArrayPtr c = nullptr)
{
    std::vector<mexhost::ArrayPtr> result;
    result.push_back(std::move(a));
    result.push_back(std::move(b));
    if (c)
        result.push_back(std::move(c));
    return result;
}

Case const cases[] = {
    {"SingleCopyOfValues", QEL_MEX_FILE, 3,
     [] {
         std::vector<double> const values = largeValues();
         return arrays(mexhost::makeScalar(0.3), mexhost::makeRow(values),
                       mexhost::makeScalar(static_cast<double>(values.size())));
     }},
    {"ManyCopyOfValues", QEL_MANY_MEX_FILE, 2,
     [] { return arrays(mexhost::makeScalar(0.3), mexhost::makeRow(largeValues())); }},
    // One output: the gammas that are not returned need storage of their own.
    {"ManyDroppedGammas", QEL_MANY_MEX_FILE, 1,
     [] { return arrays(mexhost::makeRow(largeValues()), mexhost::makeRow({0.1, 0.5, 0.9})); }},
    // Many target sets: their results are held before any array is made.
    {"MaxentResultsOfManySets", QEL_MAXENT_MEX_FILE, 4,
     [] {
         std::vector<double> const targets = largeValues();
         return arrays(mexhost::makeDouble(3, 1, {0.1, 0.5, 0.9}), mexhost::makeDouble(targets.size(), 1, targets));
     }},
};

TEST(GatewayMemory, FailedAllocationIsAnErrorOfTheCall)
{
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        MexFile const mex(c.file);
        std::vector<mexhost::ArrayPtr> const inputs = c.inputs();
        std::vector<mxArray const*> handles;
        for (mexhost::ArrayPtr const& input : inputs)
            handles.push_back(input.get());

        failLargeAllocations = true;
        mexhost::CallResult const result = mex.call(c.outputCount, handles);
        failLargeAllocations = false;

        EXPECT_TRUE(result.failed);
        EXPECT_EQ("Out of memory.", result.message);
        EXPECT_EQ(0, result.arraysCreated);
    }
}

} // namespace
