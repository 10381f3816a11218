#pragma once

// How many threads a call may use, and where they pay: the one place that
// decides the threads of every call. The count is the hardware's, capped,
// or the user's choice in the environment variable QEL_NUM_THREADS (1 turns
// threading off; Octave users running parcellfun workers need that).

#include <cstddef>

namespace qel {

constexpr unsigned defaultThreadCap = 8; // beyond this the in-order sums bound the passes
constexpr unsigned maxThreadCount = 64;

// QEL_NUM_THREADS when it is a whole number from 1 to maxThreadCount, else
// the hardware's thread count capped at defaultThreadCap. Read at each call,
// so a change between calls takes effect.
unsigned threadCount();

// Below this many rows one thread is faster: handing out chunks costs more
// than the exps they would share.
constexpr std::size_t parallelThreshold = 16384;
constexpr std::size_t parallelChunk = 2048; // rows per chunk of a shared pass
// A solve over more rows takes a thread for each this many of them: its
// start is off the calling thread's path, its share of the passes over
// that many rows pays for its end.
constexpr std::size_t rowsPerThread = 8192;

// Whether the passes of one solve over this many rows share the threads.
inline bool sharesRows(std::size_t rows) { return rows >= parallelThreshold; }

// Whether many solves over few rows share the threads one solve at a time:
// when their work together outweighs starting the workers.
constexpr std::size_t solvesWorthThreads = 4096; // in rows plus a fixed cost per solve
constexpr std::size_t rowsPerSolveCost = 16;      // a solve's own cost, in rows
inline bool sharesSolves(std::size_t solves, std::size_t rows)
{
    return solves >= 2 && !sharesRows(rows) && solves * (rows + rowsPerSolveCost) >= solvesWorthThreads;
}

// The threads of a call of that many solves over that many rows: 1 where
// none pays, and where the solves share the rows, no more than one for each
// rowsPerThread rows of them (at least 2). Never more than threads, the
// caller's limit for the whole call (above maxThreadCount taken as that),
// or where it is 0, threadCount().
unsigned teamSize(std::size_t solves, std::size_t rows, std::size_t threads = 0);

} // namespace qel
