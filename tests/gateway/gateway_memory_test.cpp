// An allocation that fails inside the call must reach the caller as an error
// of the call, not as a C++ exception thrown into the host.

#include "MexFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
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

TEST(GatewayMemory, FailedAllocationIsAnErrorOfTheCall)
{
    MexFile const mex(QEL_MEX_FILE);
    std::vector<double> values(largeAllocation / sizeof(double) * 2, 0.5);
    values[0] = 0.25;
    mexhost::ArrayPtr const target = mexhost::makeScalar(0.3);
    mexhost::ArrayPtr const data = mexhost::makeRow(values);
    mexhost::ArrayPtr const count = mexhost::makeScalar(static_cast<double>(values.size()));

    failLargeAllocations = true;
    mexhost::CallResult const result = mex.call(3, {target.get(), data.get(), count.get()});
    failLargeAllocations = false;

    EXPECT_TRUE(result.failed);
    EXPECT_EQ("Out of memory.", result.message);
    EXPECT_EQ(0, result.arraysCreated);
}

} // namespace
