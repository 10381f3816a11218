#pragma once

// Work split into numbered chunks, done on several threads, and consumed on
// the calling thread strictly in chunk order as each one is finished. The
// solver's exp pass runs on it: the exps of later chunks are computed while
// the calling thread adds up the earlier ones in index order, so every sum
// has the bits of the one-thread loop.
//
// The worker threads start with the pipeline and are joined by its
// destructor: none outlives the call that made it, so a MEX file unloaded
// between calls leaves no thread running its code.

#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace qel {

class ChunkPipeline {
public:
    // Starts up to threads - 1 workers (fewer if the system refuses some;
    // the calling thread then does more) for runs of at most maxChunks.
    ChunkPipeline(unsigned threads, std::size_t maxChunks);
    ~ChunkPipeline();
    ChunkPipeline(ChunkPipeline const&) = delete;
    ChunkPipeline& operator=(ChunkPipeline const&) = delete;

    // work(c) for every c < count (count <= maxChunks), each on some
    // thread, and consume(c) on this thread for c = 0, 1, ... in turn, each
    // after work(c) has finished. Returns when all are done. work must not
    // throw.
    template <class Work, class Consume>
    void run(std::size_t count, Work const& work, Consume const& consume)
    {
        start(count, [](void const* w, std::size_t c) { (*static_cast<Work const*>(w))(c); }, &work);
        for (std::size_t c = 0; c < count; ++c) {
            awaitChunk(c);
            consume(c);
        }
    }

    unsigned workerCount() const { return static_cast<unsigned>(workers_.size()); }

private:
    using WorkFunction = void (*)(void const* work, std::size_t chunk);
    struct Shared;

    void start(std::size_t count, WorkFunction function, void const* work);
    void awaitChunk(std::size_t chunk); // doing unclaimed chunks meanwhile

    std::unique_ptr<Shared> shared_;
    std::vector<std::thread> workers_;
};

} // namespace qel
