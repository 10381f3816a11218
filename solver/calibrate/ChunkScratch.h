#pragma once

// The scratch of a pass's chunks: one slot per thread that can be inside a
// chunk at once, allocated on the calling thread before the pass, so that
// a worker allocates nothing and a refused allocation is the call's error.
// A chunk takes a free slot while it runs: each thread is inside one chunk
// at a time, so there are always enough, and what a chunk reads from its
// slot it has written there itself, so no bit depends on which. It asks
// first for the slot of its place among the chunks: the team hands each
// thread a run of neighbouring chunks, which then keep to one slot, in the
// caches of that thread's core.

#include "ThreadTeam.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>

namespace qel::calibrate {

class ChunkScratch {
public:
    // perSlot doubles for each thread of a pass over rows on team.
    ChunkScratch(std::size_t perSlot, std::size_t rows, ThreadTeam const& team)
        : perSlot_(perSlot), slots_(team.sharesRows(rows) ? team.threads() : 1),
          values_(new double[perSlot_ * slots_]), taken_(new std::atomic<bool>[slots_])
    {
        for (std::size_t s = 0; s < slots_; ++s)
            taken_[s].store(false, std::memory_order_relaxed);
    }

    std::size_t perSlot() const { return perSlot_; }

    // A slot held from its making to its end, by chunk c of chunks.
    class Lease {
    public:
        Lease(ChunkScratch& scratch, std::size_t c, std::size_t chunks)
            : scratch_(scratch), slot_(scratch.take(c * scratch.slots_ / chunks))
        {
        }
        ~Lease() { scratch_.taken_[slot_].store(false, std::memory_order_release); }
        Lease(Lease const&) = delete;
        Lease& operator=(Lease const&) = delete;
        double* data() const { return scratch_.values_.get() + slot_ * scratch_.perSlot_; }

    private:
        ChunkScratch& scratch_;
        std::size_t slot_;
    };

private:
    // Some slot is always free while this thread holds none, but it may be
    // freed behind the sweep as another is taken ahead of it: sweeps again.
    std::size_t take(std::size_t preferred)
    {
        for (;;) {
            for (std::size_t k = 0; k < slots_; ++k) {
                std::size_t const s = (preferred + k) % slots_;
                bool free = false;
                if (taken_[s].compare_exchange_strong(free, true, std::memory_order_acquire))
                    return s;
            }
            std::this_thread::yield();
        }
    }

    std::size_t perSlot_;
    std::size_t slots_;
    std::unique_ptr<double[]> values_;
    std::unique_ptr<std::atomic<bool>[]> taken_;
};

} // namespace qel::calibrate
