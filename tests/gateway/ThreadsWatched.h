#pragma once

// The most threads of this process seen while a MEX call ran: counted each
// time the call asks whether Ctrl-C is pending, on its calling thread
// between pieces of work, while any workers it started are running.

#include "LiveThreads.h"
#include "MexHost.h"

#include <algorithm>
#include <atomic>

class ThreadsWatched {
public:
    ThreadsWatched()
    {
        most_ = 0;
        mexhost::setInterruptWatcher(&watch);
    }
    ~ThreadsWatched() { mexhost::setInterruptWatcher(nullptr); }
    ThreadsWatched(ThreadsWatched const&) = delete;
    ThreadsWatched& operator=(ThreadsWatched const&) = delete;

    // 0 when the call never asked.
    int most() const { return most_.load(); }

private:
    static void watch() { most_ = std::max(most_.load(), live_threads::liveThreads()); }
    static inline std::atomic<int> most_{0};
};
