#pragma once

// The thread of one worker of a ThreadTeam. On Linux it runs on a stack of
// workerStackBytes of our own, taken from a pool that keeps the stacks of
// finished workers for the next ones: a stack the C library allocates is
// handed back with madvise when its thread ends, which costs every core
// running the process a flush of its address translations (tens of
// microseconds per thread, each call), and the next thread then faults its
// pages in again. The pool holds memory, never a thread; it is unmapped
// when the library is unloaded. With the GNU C library it starts on
// another processor than the thread that starts it, which goes on working
// (Linux would queue it behind that thread), and then takes back the
// starting thread's set. Elsewhere it is a std::thread with the system's
// stack.

#include <cstddef>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace qel {

// Ample for what a worker runs, a whole solve included (many solves over
// few rows run one to a worker): its deepest frames hold a pass's scratch
// of 176 KiB.
constexpr std::size_t workerStackBytes = std::size_t{4} << 20;

class WorkerThread {
public:
    using Body = void (*)(void* argument);

    // Runs body(argument) on a new thread; throws std::system_error when the
    // system refuses a thread or its stack. On Linux it allocates nothing
    // from the free store, so a thread may start another where a failed
    // allocation could not be reported. The object stays where it was
    // made: the thread reads it.
    WorkerThread(Body body, void* argument);

    WorkerThread(WorkerThread const&) = delete;
    WorkerThread& operator=(WorkerThread const&) = delete;
    ~WorkerThread(); // joins a thread not yet joined

    // Waits for the thread to end.
    void join();

    // Makes the pool of stacks now, where there is one: a static object
    // made after this call, whose destructor joins workers, is then
    // destroyed before the pool they hand their stacks back to.
    static void prepareStacks();

private:
#if defined(__linux__)
    static void* run(void* self);

    Body body_;
    void* argument_;
    pthread_t handle_{};
    void* stack_ = nullptr; // the pool's, given back once the thread has ended
    bool joinable_ = false;
#if defined(__GLIBC__)
    cpu_set_t allowed_;     // the starting thread's processors, which the new one takes once it runs
    bool narrowed_ = false; // whether it was started away from the starting thread's processor
#endif
#else
    std::thread thread_;
#endif
};

} // namespace qel
