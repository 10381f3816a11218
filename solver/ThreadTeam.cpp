#include "ThreadTeam.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>

namespace qel {

// One run is one generation. The cursor holds the generation in its high
// half and the next unclaimed chunk in its low half, so a thread still busy
// with an older run can never claim a chunk of a newer one; a chunk is
// finished when its flag holds the current generation.
struct ThreadTeam::Shared {
    std::mutex mutex;                 // guards the job, stopping and the failure
    std::condition_variable wake;
    std::uint32_t generation = 0;     // of the job below; 0 before the first
    WorkFunction function = nullptr;
    void const* work = nullptr;
    std::size_t count = 0;
    bool stopping = false;
    std::exception_ptr failure;       // the first exception of the run

    std::atomic<std::uint32_t> published{0}; // generation, for workers spinning between runs
    std::atomic<bool> ending{false};          // stopping, for them too: a worker that saw no run yet
                                              // would find published unchanged
    std::atomic<std::uint64_t> cursor{0};
    std::atomic<bool> failed{false};          // the run stops: later chunks are skipped
    std::unique_ptr<std::atomic<std::uint32_t>[]> finished; // per chunk: the generation that did it
    std::size_t capacity = 0;

    // Claims the next chunk of generation g, if any is left.
    bool claim(std::uint32_t g, std::size_t n, std::size_t& chunk)
    {
        std::uint64_t seen = cursor.load(std::memory_order_acquire);
        for (;;) {
            if (static_cast<std::uint32_t>(seen >> 32) != g)
                return false;
            std::uint32_t const next = static_cast<std::uint32_t>(seen);
            if (next >= n)
                return false;
            if (cursor.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel)) {
                chunk = next;
                return true;
            }
        }
    }

    void doChunk(WorkFunction f, void const* w, std::uint32_t g, std::size_t chunk) noexcept
    {
        if (!failed.load(std::memory_order_acquire)) {
            try {
                f(w, chunk);
            } catch (...) {
                recordFailure();
            }
        }
        finished[chunk].store(g, std::memory_order_release);
    }

    void recordFailure() noexcept
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure)
            failure = std::current_exception(); // a bad_alloc of its own if it cannot copy
        failed.store(true, std::memory_order_release);
    }

    // Runs follow each other within microseconds during a solve: a worker
    // looks for the next one a while before it sleeps, which spares the
    // run a wake-up, and sleeps soon enough not to hold a core it lacks.
    void awaitNextRun(std::uint32_t seen)
    {
        for (int k = 0; k < spinsBeforeSleep; ++k) {
            if (published.load(std::memory_order_acquire) != seen || ending.load(std::memory_order_acquire))
                return;
            std::this_thread::yield();
        }
    }

    static constexpr int spinsBeforeSleep = 200;

    void workerLoop() noexcept
    {
        std::uint32_t seen = 0;
        for (;;) {
            WorkFunction f;
            void const* w;
            std::size_t n;
            awaitNextRun(seen);
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return stopping || generation != seen; });
                if (stopping)
                    return;
                seen = generation;
                f = function;
                w = work;
                n = count;
            }
            std::size_t chunk;
            while (claim(seen, n, chunk))
                doChunk(f, w, seen, chunk);
        }
    }
};

ThreadTeam::ThreadTeam(unsigned threads, InterruptCheck interrupted)
    : threads_(std::max(threads, 1u)), interrupted_(interrupted), shared_(std::make_unique<Shared>())
{
    workers_.reserve(threads_ - 1); // starting a worker never moves the others
}

ThreadTeam::~ThreadTeam()
{
    stopWorkers();
}

void ThreadTeam::stopWorkers() noexcept
{
    if (workers_.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stopping = true;
        shared_->ending.store(true, std::memory_order_release); // ends any spin
    }
    shared_->wake.notify_all();
    for (WorkerThread& worker : workers_)
        worker.join();
    workers_.clear();
}

// As many workers as the chunks can keep busy beside the calling thread.
// A system that refuses a thread leaves the calling thread more to do; a
// failed allocation ends the call, the workers already started idle until
// the destructor joins them.
void ThreadTeam::startWorkers(std::size_t count)
{
    std::size_t const wanted = std::min<std::size_t>(threads_ - 1, count - 1);
    while (workers_.size() < wanted) {
        try {
            workers_.emplace_back([](void* s) { static_cast<Shared*>(s)->workerLoop(); }, shared_.get());
        } catch (std::system_error const&) {
            threads_ = static_cast<unsigned>(workers_.size()) + 1;
            return;
        }
    }
}

void ThreadTeam::start(std::size_t count, WorkFunction function, void const* work)
{
    Shared& s = *shared_;
    if (count > s.capacity) {
        // Between runs no worker reads the flags: each has finished its
        // chunks, and a claim of the old generation fails before any read.
        s.finished = std::make_unique<std::atomic<std::uint32_t>[]>(count);
        s.capacity = count;
        for (std::size_t c = 0; c < count; ++c)
            s.finished[c].store(0, std::memory_order_relaxed);
    }
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (++s.generation == 0) {
            // After 2^32 runs: no flag may already hold the new generation.
            s.generation = 1;
            for (std::size_t c = 0; c < s.capacity; ++c)
                s.finished[c].store(0, std::memory_order_relaxed);
        }
        s.function = function;
        s.work = work;
        s.count = count;
        s.failure = nullptr;
        s.failed.store(false, std::memory_order_relaxed);
        s.cursor.store(static_cast<std::uint64_t>(s.generation) << 32, std::memory_order_release);
        s.published.store(s.generation, std::memory_order_release);
    }
    if (!workers_.empty())
        s.wake.notify_all();
    // Workers started now find the run published and take part at once,
    // while the calling thread starts the next one (tens of microseconds
    // each). A failure to start one ends the run before it is rethrown.
    try {
        startWorkers(count);
    } catch (...) {
        abandon(count);
        throw;
    }
}

void ThreadTeam::awaitChunk(std::size_t chunk)
{
    Shared& s = *shared_;
    std::uint32_t const g = s.generation; // written only by this thread
    while (s.finished[chunk].load(std::memory_order_acquire) != g) {
        std::size_t other;
        if (s.claim(g, s.count, other))
            s.doChunk(s.function, s.work, g, other);
        else
            std::this_thread::yield();
    }
}

void ThreadTeam::rethrowFailure()
{
    Shared& s = *shared_;
    if (!s.failed.load(std::memory_order_acquire))
        return;
    std::exception_ptr failure;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        failure = s.failure;
    }
    if (failure)
        std::rethrow_exception(failure);
    throw std::bad_alloc();
}

void ThreadTeam::abandon(std::size_t count) noexcept
{
    Shared& s = *shared_;
    s.failed.store(true, std::memory_order_release);
    for (std::size_t c = 0; c < count; ++c)
        awaitChunk(c); // claimed chunks are skipped now; those in progress end
}

} // namespace qel
