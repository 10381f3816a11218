#pragma once

// The threads of one call: work split into numbered chunks, done on several
// threads, and consumed on the calling thread strictly in chunk order as
// each one is finished. Every solve of a call runs on one team, so the
// targets and the chunks of each pass share it, and every sum has the bits
// of the one-thread loop.
//
// Workers start at the first run that has more than one chunk, never more
// than the chunks to share, and are joined by the destructor, unless the
// process keeps them (keepWorkersBetweenCalls): then they wait, parked, for
// the next team of the same size, unless an exception ends the team. Starting a thread takes tens of microseconds:
// the calling thread starts one and gets on with the run, and each worker
// started goes on starting others until there are enough, so the team
// doubles in the time one start takes and the run begins at once. An
// exception thrown by a chunk's work, on any thread, stops the run and is
// rethrown on the calling thread once no worker is still inside it.

#include "Interrupt.h"
#include "ThreadCount.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

namespace qel {

// Rows that a pass does on one thread between two asks of the interrupt
// check, at most: a piece takes well under a millisecond at 20 features.
constexpr std::size_t interruptRows = 4096;

// Asks the interrupt check of the innermost team made on this thread with
// one (the call's team, on its calling thread), and throws Interrupted when
// it says the user stopped the call; asks nothing on any other thread. So a
// pass asks between its pieces wherever it runs: a worker never asks, and a
// piece that the calling thread does for a run stops the run.
void interruptPoint();

// body(begin, end) for the pieces of [0, count) of interruptRows each, in
// order, on this thread, with interruptPoint() between them.
template <class Body>
void inPieces(std::size_t count, Body const& body)
{
    for (std::size_t begin = 0; begin < count; begin += interruptRows) {
        if (begin != 0)
            interruptPoint();
        body(begin, count - begin < interruptRows ? count : begin + interruptRows);
    }
}

class KeptWorkers;

// From now on a team's workers outlive it, parked on a condition variable,
// and the next team of as many threads in this process takes them instead
// of starting its own; one set of them is kept at a time. For a MEX file,
// which ends them with endKeptWorkers in its exit function (mexAtExit), so
// that no thread is left running its code once it is unloaded. A forked
// child never uses its parent's: it starts its own.
void keepWorkersBetweenCalls() noexcept;
// Whether workers are kept.
bool keepsWorkers() noexcept;
// Joins the kept workers and keeps none from now on, until
// keepWorkersBetweenCalls is asked again. Not while a team is alive.
void endKeptWorkers() noexcept;

class ThreadTeam {
public:
    // A team of up to threads threads, the calling one included; the
    // calling thread asks interrupted between the chunks of a run, and
    // interruptPoint() asks it there while the team lives.
    explicit ThreadTeam(unsigned threads = 1, InterruptCheck interrupted = nullptr);
    ~ThreadTeam();
    ThreadTeam(ThreadTeam const&) = delete;
    ThreadTeam& operator=(ThreadTeam const&) = delete;

    // work(c) for every c < count, each on some thread, and consume(c) on
    // this thread for c = 0, 1, ... in turn, each after work(c) has
    // finished. Returns when all are done, or throws what a work or consume
    // threw once every started work has finished.
    template <class Work, class Consume>
    void run(std::size_t count, Work const& work, Consume const& consume)
    {
        if (threads_ <= 1 || count <= 1) {
            for (std::size_t c = 0; c < count; ++c) {
                work(c);
                consume(c);
                checkInterrupt();
            }
            return;
        }
        start(count, [](void const* w, std::size_t c) { (*static_cast<Work const*>(w))(c); }, &work);
        RunGuard guard(*this, count);
        for (std::size_t c = 0; c < count; ++c) {
            awaitChunk(c);
            rethrowFailure();
            consume(c);
            checkInterrupt();
        }
        guard.finished();
    }

    // work(c) for every c < count, in no particular order.
    template <class Work>
    void forEach(std::size_t count, Work const& work)
    {
        run(count, work, [](std::size_t) {});
    }

    // Whether a pass over this many rows is shared by the threads: there
    // are several, and rows enough that handing out chunks pays. The one
    // decision of every pass.
    bool sharesRows(std::size_t rows) const { return threads_ > 1 && qel::sharesRows(rows); }
    // Whether that many solves over that many rows share the threads one
    // solve at a time.
    bool sharesSolves(std::size_t solves, std::size_t rows) const
    {
        return threads_ > 1 && qel::sharesSolves(solves, rows);
    }

    // forEach over the count chunks of a pass over rows, where the pass is
    // shared; else each chunk in turn on this thread.
    template <class Work>
    void forEachOf(std::size_t rows, std::size_t count, Work const& work)
    {
        if (sharesRows(rows)) {
            forEach(count, work);
            return;
        }
        for (std::size_t c = 0; c < count; ++c) {
            if (c != 0)
                interruptPoint();
            work(c);
        }
    }

    // Throws Interrupted when the check says the user stopped the call.
    // The calling thread's own: between passes and between targets.
    void checkInterrupt() const
    {
        if (interrupted_ != nullptr && interrupted_())
            throw Interrupted();
    }

    unsigned threads() const { return threads_; }
    // The workers started, once those the runs so far asked for have
    // started or been refused.
    unsigned workerCount() const;

    // Joins the workers between runs; the next run that shares its chunks
    // starts them again. For a caller about to hand control to code that
    // may never return to it (a host that ends the call inside one of its
    // functions), so that no worker is left running.
    void joinWorkers() noexcept;

private:
    using WorkFunction = void (*)(void const* work, std::size_t chunk);
    struct Shared;
    friend class KeptWorkers;

    // Ends a run early, on any exit: cancels the chunks not yet claimed and
    // waits for those in progress, so no worker touches the run's data once
    // run has left.
    class RunGuard {
    public:
        RunGuard(ThreadTeam& team, std::size_t count) : team_(team), count_(count) {}
        ~RunGuard()
        {
            if (!done_)
                team_.abandon(count_);
        }
        void finished() { done_ = true; }

    private:
        ThreadTeam& team_;
        std::size_t count_;
        bool done_ = false;
    };

    void start(std::size_t count, WorkFunction function, void const* work);
    void awaitChunk(std::size_t chunk); // doing unclaimed chunks meanwhile
    void rethrowFailure();
    void abandon(std::size_t count) noexcept;
    void stopWorkers() noexcept;

    unsigned threads_;
    InterruptCheck interrupted_;
    ThreadTeam const* outer_ = nullptr; // the one interruptPoint() asked before this one
    int uncaught_;                       // exceptions in flight when it was made
    std::unique_ptr<Shared> shared_;
};

} // namespace qel
