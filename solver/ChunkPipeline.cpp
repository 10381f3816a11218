#include "ChunkPipeline.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>

namespace qel {

// One run is one generation. The cursor holds the generation in its high
// half and the next unclaimed chunk in its low half, so a thread still busy
// with an older run can never claim a chunk of a newer one; a chunk is
// finished when its flag holds the current generation.
struct ChunkPipeline::Shared {
    explicit Shared(std::size_t maxChunks) : finished(maxChunks) {}

    std::mutex mutex;                 // guards the job and stopping
    std::condition_variable wake;
    std::uint32_t generation = 0;     // of the job below; 0 before the first
    WorkFunction function = nullptr;
    void const* work = nullptr;
    std::size_t count = 0;
    bool stopping = false;

    std::atomic<std::uint32_t> published{0}; // generation, for workers spinning between runs
    std::atomic<std::uint64_t> cursor{0};
    std::vector<std::atomic<std::uint32_t>> finished; // per chunk: the generation that did it

    // Claims the next chunk of generation g, if any is left.
    bool claim(std::uint32_t g, std::size_t count, std::size_t& chunk)
    {
        std::uint64_t seen = cursor.load(std::memory_order_acquire);
        for (;;) {
            if (static_cast<std::uint32_t>(seen >> 32) != g)
                return false;
            std::uint32_t const next = static_cast<std::uint32_t>(seen);
            if (next >= count)
                return false;
            if (cursor.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel)) {
                chunk = next;
                return true;
            }
        }
    }

    void doChunk(WorkFunction f, void const* w, std::uint32_t g, std::size_t chunk)
    {
        f(w, chunk);
        finished[chunk].store(g, std::memory_order_release);
    }

    // Runs follow each other within microseconds during a solve: a worker
    // looks for the next one a while before it sleeps, which spares the
    // run a wake-up, and sleeps soon enough not to hold a core it lacks.
    void awaitNextRun(std::uint32_t seen)
    {
        for (int k = 0; k < spinsBeforeSleep; ++k) {
            if (published.load(std::memory_order_acquire) != seen)
                return;
            std::this_thread::yield();
        }
    }

    static constexpr int spinsBeforeSleep = 200;

    void workerLoop()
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

ChunkPipeline::ChunkPipeline(unsigned threads, std::size_t maxChunks)
    : shared_(std::make_unique<Shared>(maxChunks))
{
    for (unsigned k = 1; k < threads; ++k) {
        try {
            workers_.emplace_back([s = shared_.get()] { s->workerLoop(); });
        } catch (std::system_error const&) {
            break; // no more threads to be had: the calling thread does the rest
        }
    }
}

ChunkPipeline::~ChunkPipeline()
{
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stopping = true;
        shared_->published.store(0, std::memory_order_release); // ends any spin
    }
    shared_->wake.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

void ChunkPipeline::start(std::size_t count, WorkFunction function, void const* work)
{
    Shared& s = *shared_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (++s.generation == 0) {
            // After 2^32 runs: no flag may already hold the new generation.
            s.generation = 1;
            for (auto& flag : s.finished)
                flag.store(0, std::memory_order_relaxed);
        }
        s.function = function;
        s.work = work;
        s.count = count;
        s.cursor.store(static_cast<std::uint64_t>(s.generation) << 32, std::memory_order_release);
        s.published.store(s.generation, std::memory_order_release);
    }
    if (!workers_.empty())
        s.wake.notify_all();
}

void ChunkPipeline::awaitChunk(std::size_t chunk)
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

} // namespace qel
