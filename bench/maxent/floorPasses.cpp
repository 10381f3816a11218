// The floors of one evaluation of the dual over F, on a problem makeCase.m
// wrote, as a peer process of compare.m:
//     floor_passes CASE_DIR THREADS...
// Loads the case once, prints "ready PEER...", then answers the commands of
// peers.py ("solve PEER FILE" replies "nan SECONDS" and writes no weights;
// "time PEER COUNT" replies the seconds per pass over COUNT passes; "quit").
// For each thread count T it serves:
//     floor_exp_T      one expArray pass over n values
//     floor_read_T     one read of F (n x K), every element summed
//     floor_moments_T  the K(K+1)/2 moments of every row at the rate of
//                      OpenBLAS's dsyrk on T of its threads: n K (K + 1)
//                      flops over the rate dsyrk reaches on a block of 512
//                      columns (at small K dsyrk on F itself runs far below
//                      that rate, which would raise the floor)
// The exp pass and the read run on a team started once per batch and held
// at a barrier between passes, so no thread's start or wake-up is counted:
// the passes alone, as a team kept without cost would run them. A batch
// ends after its count of passes or a quarter of a second, whichever comes
// first: on a busy machine a pass of eight threads over few rows can take a
// thousand times its length, waiting for a thread to be scheduled.

#include "PeerProcess.h"
#include "VectorExp.h"

#include <cblas.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" void openblas_set_num_threads(int);

namespace {

// All threads of a batch meet here between passes; spinning, since a
// parked thread's wake-up is what this floor leaves out, but giving the
// core up after a while, for a thread that waits on one not scheduled.
class SpinBarrier {
public:
    explicit SpinBarrier(unsigned count) : count_(count) {}

    void arrive()
    {
        unsigned const generation = generation_.load(std::memory_order_acquire);
        if (waiting_.fetch_add(1, std::memory_order_acq_rel) + 1 == count_) {
            waiting_.store(0, std::memory_order_relaxed);
            generation_.fetch_add(1, std::memory_order_release);
            return;
        }
        for (unsigned spins = 0; generation_.load(std::memory_order_acquire) == generation; ++spins)
            if (spins >= spinsBeforeYield)
                std::this_thread::yield();
    }

private:
    static constexpr unsigned spinsBeforeYield = 1u << 14;
    unsigned const count_;
    std::atomic<unsigned> waiting_{0};
    std::atomic<unsigned> generation_{0};
};

using Slice = std::function<void(std::size_t begin, std::size_t end)>;

constexpr double batchSeconds = 0.25;

// Seconds per pass of `slice` over rows 0 .. n, cut into `threads` ranges,
// over at most `count` passes. Each barrier after the first ends a pass;
// before the barrier of the last, the calling thread writes its number.
double timeOnTeam(unsigned threads, std::size_t n, std::size_t count, Slice const& slice)
{
    SpinBarrier barrier(threads);
    std::atomic<std::size_t> lastPass{0};   // none yet: passes count from 1
    auto run = [&](unsigned t) {
        std::size_t const begin = n * t / threads;
        std::size_t const end = n * (t + 1) / threads;
        barrier.arrive();
        for (std::size_t pass = 1;; ++pass) {
            slice(begin, end);
            barrier.arrive();
            if (lastPass.load(std::memory_order_acquire) == pass)
                return;
        }
    };
    std::vector<std::thread> team;
    for (unsigned t = 1; t < threads; ++t)
        team.emplace_back(run, t);
    // The clock starts once every thread is up: the first barrier.
    barrier.arrive();
    auto const start = std::chrono::steady_clock::now();
    std::size_t passes = 0;
    for (;;) {
        slice(0, n / threads);
        ++passes;
        bool const done = passes >= count
                          || std::chrono::steady_clock::now() - start > std::chrono::duration<double>(batchSeconds);
        if (done)
            lastPass.store(passes, std::memory_order_release);
        barrier.arrive();
        if (done)
            break;
    }
    auto const stop = std::chrono::steady_clock::now();
    for (auto& thread : team)
        thread.join();
    return std::chrono::duration<double>(stop - start).count() / static_cast<double>(passes);
}

struct Case {
    std::size_t n = 0;
    std::size_t K = 0;
    std::vector<double> features; // n x K, by columns
    std::vector<double> exponents;
    std::vector<double> weights;
};

// The block on which dsyrk's rate is measured: large enough for eight of
// OpenBLAS's threads (on 4096 x 256 they reached two thirds of this rate).
constexpr int rateRows = 8192;
constexpr int rateColumns = 512;

double expPass(Case& c, unsigned threads, std::size_t count)
{
    return timeOnTeam(threads, c.n, count, [&](std::size_t begin, std::size_t end) {
        qel::expArray(c.exponents.data() + begin, c.weights.data() + begin, end - begin);
    });
}

double readPass(Case& c, unsigned threads, std::size_t count)
{
    return timeOnTeam(threads, c.n, count, [&](std::size_t begin, std::size_t end) {
        double lanes[4] = {};   // independent sums, so the loads are not held up by the adds
        for (std::size_t k = 0; k < c.K; ++k) {
            double const* column = c.features.data() + k * c.n;
            std::size_t i = begin;
            for (; i + 4 <= end; i += 4)
                for (std::size_t j = 0; j < 4; ++j)
                    lanes[j] += column[i + j];
            for (; i < end; ++i)
                lanes[0] += column[i];
        }
        volatile double const kept = lanes[0] + lanes[1] + lanes[2] + lanes[3];   // so the reads are made
        (void)kept;
    });
}

double momentsPass(Case const& c, unsigned threads, std::size_t count)
{
    openblas_set_num_threads(static_cast<int>(threads));
    std::vector<double> block(std::size_t{rateRows} * rateColumns);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = c.features[i % c.features.size()];
    std::vector<double> moments(std::size_t{rateColumns} * rateColumns);
    auto syrk = [&] {
        cblas_dsyrk(CblasColMajor, CblasUpper, CblasTrans, rateColumns, rateRows, 1.0, block.data(), rateRows,
                    0.0, moments.data(), rateColumns);
    };
    syrk();   // OpenBLAS's threads up before the clock starts
    // The block's product is far longer than the case's moments at small n:
    // the batch is bounded by its time, not by the count asked for.
    auto const start = std::chrono::steady_clock::now();
    std::size_t passes = 0;
    do {
        syrk();
        ++passes;
    } while (passes < count && std::chrono::steady_clock::now() - start < std::chrono::duration<double>(batchSeconds));
    auto const stop = std::chrono::steady_clock::now();
    double const blockSeconds = std::chrono::duration<double>(stop - start).count() / static_cast<double>(passes);
    double const blockFlops = double{rateRows} * rateColumns * (rateColumns + 1);
    return blockSeconds * static_cast<double>(c.n) * static_cast<double>(c.K * (c.K + 1)) / blockFlops;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: floor_passes CASE_DIR THREADS...\n";
        return 2;
    }
    std::string const dir = argv[1];
    Case c;
    std::ifstream(dir + "/size.txt") >> c.n >> c.K;
    c.features = peer::readDoubles(dir + "/F.bin", c.n * c.K);
    // Exponents as a solve meets them: λ'f below 0, the largest at 0.
    c.exponents.resize(c.n);
    double const top = *std::max_element(c.features.begin(), c.features.begin() + c.n);
    double const bottom = *std::min_element(c.features.begin(), c.features.begin() + c.n);
    for (std::size_t i = 0; i < c.n; ++i)
        c.exponents[i] = -3.0 * (top - c.features[i]) / std::max(top - bottom, 1e-300);
    c.weights.resize(c.n);
    std::cerr << "floor_passes: expArray's vector kernel " << (qel::vectorExpActive() ? "on" : "off") << "\n";

    std::map<std::string, peer::Peer> peers;
    for (int a = 2; a < argc; ++a) {
        unsigned const threads = static_cast<unsigned>(std::stoul(argv[a]));
        std::string const suffix = "_" + std::to_string(threads);
        std::function<double(std::size_t)> const passes[] = {
            [&c, threads](std::size_t count) { return expPass(c, threads, count); },
            [&c, threads](std::size_t count) { return readPass(c, threads, count); },
            [&c, threads](std::size_t count) { return momentsPass(c, threads, count); }};
        char const* const names[] = {"floor_exp", "floor_read", "floor_moments"};
        for (std::size_t p = 0; p < 3; ++p) {
            auto const pass = passes[p];
            peers[names[p] + suffix] = {[pass](std::string const&) {
                                            return peer::Solved{std::nan(""), pass(1)};
                                        },
                                        pass};
        }
    }
    peer::serve(peers);
    return 0;
}
