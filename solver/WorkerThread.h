#pragma once

// The thread of one worker of a ThreadTeam. On Linux it is started with a
// stack of workerStackBytes: the C library keeps the stacks of finished
// threads for the next ones only up to a total (40 MiB by default), which
// eight threads with the usual 8 MiB exceed, and a stack it gives back costs
// every core of the process a flush of its address translations when the
// thread ends. Elsewhere it is a std::thread with the system's stack.

#include <cstddef>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace qel {

// Ample for what a worker runs, a whole solve included (many solves over
// few rows run one to a worker): its deepest frames hold a pass's scratch
// of 128 KiB.
constexpr std::size_t workerStackBytes = std::size_t{4} << 20;

class WorkerThread {
public:
    using Body = void (*)(void* argument);

    // Runs body(argument) on a new thread; throws std::system_error when the
    // system refuses one.
    WorkerThread(Body body, void* argument)
#if defined(__linux__)
    {
        Start* const start = new Start{body, argument}; // the thread's to delete
        pthread_attr_t attributes;
        int failure = pthread_attr_init(&attributes);
        if (failure == 0) {
            failure = pthread_attr_setstacksize(&attributes, workerStackBytes);
            if (failure == 0)
                failure = pthread_create(&handle_, &attributes, &WorkerThread::run, start);
            pthread_attr_destroy(&attributes);
        }
        if (failure != 0) {
            delete start;
            throw std::system_error(failure, std::generic_category(), "pthread_create");
        }
        joinable_ = true;
    }
#else
        : thread_(body, argument)
    {
    }
#endif

    WorkerThread(WorkerThread&& other) noexcept
#if defined(__linux__)
        : handle_(other.handle_), joinable_(other.joinable_)
    {
        other.joinable_ = false;
    }
#else
        : thread_(std::move(other.thread_))
    {
    }
#endif
    WorkerThread(WorkerThread const&) = delete;
    WorkerThread& operator=(WorkerThread const&) = delete;
    WorkerThread& operator=(WorkerThread&&) = delete;

    // Waits for the thread to end; each thread is joined before it is destroyed.
    void join()
    {
#if defined(__linux__)
        if (joinable_)
            pthread_join(handle_, nullptr);
        joinable_ = false;
#else
        thread_.join();
#endif
    }

private:
#if defined(__linux__)
    struct Start {
        Body body;
        void* argument;
    };

    static void* run(void* start)
    {
        Start const s = *static_cast<Start*>(start);
        delete static_cast<Start*>(start);
        s.body(s.argument);
        return nullptr;
    }

    pthread_t handle_{};
    bool joinable_ = false;
#else
    std::thread thread_;
#endif
};

} // namespace qel
