#pragma once

// How many threads a call may use: the hardware's, capped, or the user's
// choice in the environment variable QEL_NUM_THREADS (1 turns threading off;
// Octave users running parcellfun workers need that).

namespace qel {

constexpr unsigned defaultThreadCap = 8; // beyond this the in-order sums bound the pipeline
constexpr unsigned maxThreadCount = 64;

// QEL_NUM_THREADS when it is a whole number from 1 to maxThreadCount, else
// the hardware's thread count capped at defaultThreadCap. Read at each call,
// so a change between calls takes effect.
unsigned threadCount();

} // namespace qel
