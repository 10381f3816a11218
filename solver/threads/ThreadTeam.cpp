#include "ThreadTeam.h"

#include "WorkerThread.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace qel {

// One run is one generation. Each thread owns a range of the run's chunks,
// in order (the calling thread the first), and takes its chunks from it
// before those left in the others': a thread then meets the same rows pass
// after pass, in the caches of its own core. Each range's cursor holds the
// generation in its high half and the range's next unclaimed chunk in its
// low half, so a thread still busy with an older run can never claim a
// chunk of a newer one; a chunk is finished when its flag holds the current
// generation.
struct ThreadTeam::Shared {
    explicit Shared(unsigned workers)
        : slots(std::make_unique<std::optional<WorkerThread>[]>(workers)),
          starts(std::make_unique<WorkerStart[]>(workers)), ranges(workers + 1),
          cursors(std::make_unique<Cursor[]>(ranges))
    {
        for (unsigned w = 0; w < workers; ++w)
            starts[w] = {this, w + 1};
    }

    std::mutex mutex;                 // guards the job, stopping, the failure and the starting below
    std::condition_variable wake;

    // The workers, started by whichever thread reserved their slot: slots
    // [0, reserved) are taken, in order; a slot left empty is a thread the
    // system refused. No slot changes once starting is 0 and stopping is set.
    std::unique_ptr<std::optional<WorkerThread>[]> slots;
    std::size_t wanted = 0;           // workers the runs so far can use
    std::size_t reserved = 0;
    std::size_t started = 0;
    unsigned starting = 0;            // threads inside a start
    bool refused = false;             // the system refused one: no more are tried
    std::condition_variable settled;  // starting fell to 0
    struct WorkerStart {
        Shared* shared;
        std::size_t self;                 // its range: 1 + its slot
    };
    std::unique_ptr<WorkerStart[]> starts; // per slot, for its thread to read
    std::uint32_t generation = 0;     // of the job below; 0 before the first
    WorkFunction function = nullptr;
    void const* work = nullptr;
    std::size_t count = 0;
    bool stopping = false;
    std::exception_ptr failure;       // the first exception of the run

    std::atomic<std::uint32_t> published{0}; // generation, for workers spinning between runs
    std::atomic<bool> ending{false};          // stopping, for them too: a worker that saw no run yet
                                              // would find published unchanged
    struct alignas(64) Cursor {           // a cache line each: each is another thread's
        std::atomic<std::uint64_t> next{0};
    };
    std::size_t ranges;                   // one per thread, the calling one's first
    std::unique_ptr<Cursor[]> cursors;

    // The first chunk of range r of a run of n chunks (r = ranges: n).
    std::size_t rangeBegin(std::size_t r, std::size_t n) const
    {
        return static_cast<std::size_t>(static_cast<std::uint64_t>(r) * n / ranges);
    }
    std::atomic<bool> failed{false};          // the run stops: later chunks are skipped
    std::unique_ptr<std::atomic<std::uint32_t>[]> finished; // per chunk: the generation that did it
    std::size_t capacity = 0;

    // Claims the next chunk of generation g, if any is left: from the
    // range of thread self first, then from the others' in turn.
    bool claim(std::uint32_t g, std::size_t n, std::size_t self, std::size_t& chunk)
    {
        for (std::size_t k = 0; k < ranges; ++k) {
            std::size_t const r = (self + k) % ranges;
            std::uint64_t const end = rangeBegin(r + 1, n);
            std::atomic<std::uint64_t>& cursor = cursors[r].next;
            std::uint64_t seen = cursor.load(std::memory_order_acquire);
            for (;;) {
                if (static_cast<std::uint32_t>(seen >> 32) != g)
                    return false;
                std::uint32_t const next = static_cast<std::uint32_t>(seen);
                if (next >= end)
                    break;
                if (cursor.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel)) {
                    chunk = next;
                    return true;
                }
            }
        }
        return false;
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

    // Reserves the next slot, under the lock, when more workers are wanted.
    bool reserve(std::size_t& slot)
    {
        if (stopping || refused || reserved >= wanted)
            return false;
        slot = reserved++;
        ++starting;
        return true;
    }

    // Starts the worker of a reserved slot; false when the system refuses
    // it, which ends the starting for the team's life. A failed allocation
    // is thrown, for the calling thread to rethrow; a worker counts it as a
    // refusal.
    bool startWorker(std::size_t slot)
    {
        bool ok = false;
        try {
            slots[slot].emplace(
                [](void* start) {
                    WorkerStart const& s = *static_cast<WorkerStart*>(start);
                    s.shared->workerMain(s.self);
                },
                &starts[slot]);
            ok = true;
        } catch (std::system_error const&) {
        } catch (...) {
            finishStart(false);
            throw;
        }
        finishStart(ok);
        return ok;
    }

    void finishStart(bool ok) noexcept
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            --starting;
            if (ok)
                ++started;
            else
                refused = true;
        }
        settled.notify_all();
    }

    // Ends the workers and joins them. A start under way finishes; none
    // begins after it.
    void stopAll() noexcept
    {
        std::size_t reservedSlots;
        {
            std::unique_lock<std::mutex> lock(mutex);
            stopping = true;
            ending.store(true, std::memory_order_release); // ends any spin
            settled.wait(lock, [&] { return starting == 0; });
            reservedSlots = reserved;
        }
        wake.notify_all();
        for (std::size_t slot = 0; slot < reservedSlots; ++slot)
            if (slots[slot])
                slots[slot]->join();
    }

    // A new worker starts others while more are wanted, then works: each
    // one started starts more, so their number doubles.
    void workerMain(std::size_t self) noexcept
    {
        for (;;) {
            std::size_t slot;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (!reserve(slot))
                    break;
            }
            bool ok = false;
            try {
                ok = startWorker(slot);
            } catch (...) { // memory ran out: this one works on, no more start
            }
            if (!ok)
                break;
        }
        workerLoop(self);
    }

    void workerLoop(std::size_t self) noexcept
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
            while (claim(seen, n, self, chunk))
                doChunk(f, w, seen, chunk);
        }
    }
};

namespace {

// The innermost team with an interrupt check made on this thread. In the
// static TLS block where the platform has one: a MEX file is loaded with
// dlopen, and its dynamic TLS costs a lookup per ask and outlives the file
// in the thread's vector after dlclose (where LeakSanitizer's scan of it
// crashes).
#if defined(__ELF__)
#define QEL_STATIC_TLS __attribute__((tls_model("initial-exec")))
#else
#define QEL_STATIC_TLS
#endif
thread_local ThreadTeam const* asking QEL_STATIC_TLS = nullptr;
#undef QEL_STATIC_TLS

} // namespace

void interruptPoint()
{
    if (ThreadTeam const* const team = asking)
        team->checkInterrupt();
}

namespace {

// Which process this is: a forked child's workers are not its parent's.
// Windows has no fork.
long processId()
{
#if defined(_WIN32)
    return 0;
#else
    return static_cast<long>(getpid());
#endif
}

std::atomic<bool> keeping{false};
// Whether the holder of the kept workers below has been destroyed: the
// process is ending, or the library unloading, and a static object
// destroyed after it (a host's, at exit) may still ask to end them.
std::atomic<bool> holderGone{false};

} // namespace

// The one set of workers kept between teams, and the process that started
// them. Starting seven workers and joining them costs a call some 300 us;
// waking seven parked ones, about a third of that.
class KeptWorkers {
public:
    using Shared = ThreadTeam::Shared;

    // The kept workers when they are as many as a team of threads has,
    // else new ones (joining the kept ones, so that a call never has more
    // threads than it may use).
    static std::unique_ptr<Shared> sharedFor(unsigned threads)
    {
        if (keeping.load(std::memory_order_acquire) && !holderGone.load(std::memory_order_acquire)) {
            std::unique_ptr<Shared> other;
            {
                Holder& h = holder();
                std::lock_guard<std::mutex> lock(h.mutex);
                h.disownIfForked();
                if (h.shared && h.shared->ranges == threads)
                    return std::move(h.shared);
                other = std::move(h.shared);
            }
            if (other)
                other->stopAll();
        }
        return std::make_unique<Shared>(threads - 1);
    }

    // Keeps the workers of a team that is ending, where workers are kept,
    // none are yet, and the system refused the team none; false when the
    // team is to join them.
    static bool keep(std::unique_ptr<Shared>& shared) noexcept
    {
        if (!keeping.load(std::memory_order_acquire) || holderGone.load(std::memory_order_acquire))
            return false;
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (shared->refused || shared->stopping)
                return false;
        }
        Holder& h = holder();
        std::lock_guard<std::mutex> lock(h.mutex);
        h.disownIfForked();
        if (h.shared)
            return false;
        h.shared = std::move(shared);
        h.owner = processId();
        return true;
    }

    static void end() noexcept
    {
        keeping.store(false, std::memory_order_release);
        if (holderGone.load(std::memory_order_acquire))
            return; // and its workers with it
        std::unique_ptr<Shared> kept;
        {
            Holder& h = holder();
            std::lock_guard<std::mutex> lock(h.mutex);
            h.disownIfForked();
            kept = std::move(h.shared);
        }
        if (kept)
            kept->stopAll();
    }

private:
    struct Holder {
        // Where the library is unloaded or the process ends with workers
        // still kept (a host that never ran the exit function), they are
        // joined here, not left in code about to be unmapped.
        ~Holder()
        {
            holderGone.store(true, std::memory_order_release);
            disownIfForked();
            if (shared)
                shared->stopAll();
        }

        // In a forked child the kept workers' threads do not exist: their
        // state is set aside, never joined nor freed, and still reachable.
        void disownIfForked() noexcept
        {
            if (!shared || owner == processId())
                return;
            try {
                orphans.push_back(shared.get());
            } catch (std::bad_alloc const&) {
            }
            static_cast<void>(shared.release());
        }

        std::mutex mutex;
        std::unique_ptr<Shared> shared;
        long owner = 0;
        std::vector<Shared*> orphans;
    };

    static Holder& holder()
    {
        // The joins of its destructor hand the workers' stacks back to
        // their pool, which is therefore made first, to be destroyed after.
        WorkerThread::prepareStacks();
        static Holder h;
        return h;
    }
};

void keepWorkersBetweenCalls() noexcept
{
    keeping.store(true, std::memory_order_release);
}

bool keepsWorkers() noexcept
{
    return keeping.load(std::memory_order_acquire);
}

void endKeptWorkers() noexcept
{
    KeptWorkers::end();
}

// A team of one has nothing to share: no allocation, which a short call
// would pay for as much as for its work.
ThreadTeam::ThreadTeam(unsigned threads, InterruptCheck interrupted)
    : threads_(std::max(threads, 1u)), interrupted_(interrupted),
      uncaught_(std::uncaught_exceptions()), shared_(threads_ > 1 ? KeptWorkers::sharedFor(threads_) : nullptr)
{
    if (interrupted_ != nullptr) {
        outer_ = asking;
        asking = this;
    }
}

// A team ended by an exception (out of memory, Ctrl-C) joins its workers
// even where they are kept: the call that failed leaves no thread behind.
ThreadTeam::~ThreadTeam()
{
    if (shared_ && (std::uncaught_exceptions() > uncaught_ || !KeptWorkers::keep(shared_)))
        stopWorkers();
    if (interrupted_ != nullptr)
        asking = outer_;
}

unsigned ThreadTeam::workerCount() const
{
    if (!shared_)
        return 0;
    Shared& s = *shared_;
    std::unique_lock<std::mutex> lock(s.mutex);
    // A worker just started reserves the next slot before it works, so
    // between two starts none may be under way.
    s.settled.wait(lock, [&] { return s.starting == 0 && (s.refused || s.reserved >= s.wanted); });
    return static_cast<unsigned>(s.started);
}

void ThreadTeam::stopWorkers() noexcept
{
    if (shared_)
        shared_->stopAll();
}

void ThreadTeam::joinWorkers() noexcept
{
    stopWorkers();
    if (!shared_)
        return; // a team of one has no workers
    Shared& s = *shared_;
    std::lock_guard<std::mutex> lock(s.mutex);
    for (std::size_t slot = 0; slot < s.reserved; ++slot)
        s.slots[slot].reset();
    s.wanted = 0;
    s.reserved = 0;
    s.started = 0;
    s.refused = false;
    s.stopping = false;
    s.ending.store(false, std::memory_order_release);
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
    std::size_t slot = 0;
    bool first = false; // whether this thread starts the first of the workers now wanted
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
        for (std::size_t r = 0; r < s.ranges; ++r)
            s.cursors[r].next.store(static_cast<std::uint64_t>(s.generation) << 32 | s.rangeBegin(r, count),
                                    std::memory_order_release);
        s.published.store(s.generation, std::memory_order_release);
        // As many workers as the chunks can keep busy beside this thread.
        // Workers already starting others take up a larger want themselves.
        s.wanted = std::max<std::size_t>(s.wanted, std::min<std::size_t>(threads_ - 1, count - 1));
        first = s.starting == 0 && s.reserve(slot);
    }
    s.wake.notify_all();
    // Workers started now find the run published and take part at once.
    // A failed allocation ends the run before it is rethrown.
    if (first) {
        try {
            s.startWorker(slot);
        } catch (...) {
            abandon(count);
            throw;
        }
    }
}

void ThreadTeam::awaitChunk(std::size_t chunk)
{
    Shared& s = *shared_;
    std::uint32_t const g = s.generation; // written only by this thread
    while (s.finished[chunk].load(std::memory_order_acquire) != g) {
        std::size_t other;
        if (s.claim(g, s.count, 0, other))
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
