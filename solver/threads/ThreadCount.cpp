#include "ThreadCount.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace qel {

namespace {

// A whole number from 1 to maxThreadCount, or 0 for anything else.
unsigned parsedCount(char const* text)
{
    if (text == nullptr || *text == '\0')
        return 0;
    unsigned value = 0;
    for (char const* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return 0;
        value = value * 10 + static_cast<unsigned>(*c - '0');
        if (value > maxThreadCount)
            return 0;
    }
    return value;
}

} // namespace

unsigned threadCount()
{
    if (unsigned const chosen = parsedCount(std::getenv("QEL_NUM_THREADS")))
        return chosen;
    // The hardware's count reads a file of the kernel's: once per process.
    static unsigned const hardware = std::clamp(std::thread::hardware_concurrency(), 1u, defaultThreadCap);
    return hardware;
}

} // namespace qel

namespace qel {

unsigned teamSize(std::size_t solves, std::size_t rows, std::size_t threads)
{
    if (solves == 0 || !(sharesRows(rows) || sharesSolves(solves, rows)))
        return 1;
    unsigned const chosen =
        threads == 0 ? threadCount() : static_cast<unsigned>(std::min<std::size_t>(threads, maxThreadCount));
    if (!sharesRows(rows))
        return chosen;
    std::size_t const worth = std::max<std::size_t>(2, solves * (rows / rowsPerThread));
    return worth < chosen ? static_cast<unsigned>(worth) : chosen;
}

} // namespace qel
