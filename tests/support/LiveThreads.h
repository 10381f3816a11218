#pragma once

// The threads of this process as the kernel counts them (Linux), for tests
// that no worker is started, or outlives its call.

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace live_threads {

// -1 where the kernel does not say.
inline int liveThreads()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return -1;
}

// A joined thread leaves the kernel's count a moment after join returns.
inline int settledThreads(int expected)
{
    int live = liveThreads();
    for (int k = 0; k < 1000 && live != expected; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        live = liveThreads();
    }
    return live;
}

} // namespace live_threads
