#pragma once

// The scratch of a pass's chunks: one slot per thread that can be inside a
// chunk at once, allocated on the calling thread before the pass, so that
// a worker allocates nothing and a refused allocation is the call's error.
// A chunk takes whichever slot is free while it runs: each thread is inside
// one chunk at a time, so there are always enough, and what a chunk reads
// from its slot it has written there itself, so no bit depends on which.

#include "ThreadTeam.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <stdexcept>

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

    // A slot held from its making to its end.
    class Lease {
    public:
        explicit Lease(ChunkScratch& scratch) : scratch_(scratch), slot_(scratch.take()) {}
        ~Lease() { scratch_.taken_[slot_].store(false, std::memory_order_release); }
        Lease(Lease const&) = delete;
        Lease& operator=(Lease const&) = delete;
        double* data() const { return scratch_.values_.get() + slot_ * scratch_.perSlot_; }

    private:
        ChunkScratch& scratch_;
        std::size_t slot_;
    };

private:
    std::size_t take()
    {
        for (std::size_t s = 0; s < slots_; ++s) {
            bool free = false;
            if (taken_[s].compare_exchange_strong(free, true, std::memory_order_acquire))
                return s;
        }
        // More chunks at once than the team has threads: a pass run on
        // another team than the one the scratch was made for.
        throw std::logic_error("calibration: a chunk found no free scratch");
    }

    std::size_t perSlot_;
    std::size_t slots_;
    std::unique_ptr<double[]> values_;
    std::unique_ptr<std::atomic<bool>[]> taken_;
};

} // namespace qel::calibrate
