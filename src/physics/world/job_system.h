// The physics step's workers: a fixed pool of threads that run parallel-for
// loops over index ranges inside one step, with the calling thread working
// beside them, and sleep between steps.
//
// A loop ends when the caller has run out of ranges to claim and every
// worker that joined it has finished its range. A worker that wakes too late
// to join (its core busy with something else) is not waited for: on a
// machine shared with other programs a loop never stalls on a thread that
// the system has not scheduled.
//
// Our own pool over std::thread rather than a general task library: the step
// needs nothing but a handful of flat loops a sub-step (pairs, islands,
// bodies), each a barrier for the next, so one shared loop with an atomic
// cursor is all the scheduling there is. Workers spin for a few microseconds
// after a loop, because the next one follows at once inside a step, and then
// block on a condition variable, so between frames they cost nothing.
//
// A loop's body must give the same result whichever thread runs which index:
// the pool decides nothing about results, only about who computes them. The
// thread number passed to the body (0 is the calling thread) picks per-thread
// scratch space, never an outcome.
//
// Ownership: the world owns its pool; the threads start in the constructor
// and are joined in the destructor. A loop allocates nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class job_system {
public:
    // worker_count threads besides the caller; 0 runs every loop on the caller.
    explicit job_system(int worker_count);
    ~job_system();
    job_system(const job_system&) = delete;
    job_system& operator=(const job_system&) = delete;

    // Workers plus the calling thread: the number of per-thread scratch slots
    // a loop body may index with its thread number.
    int thread_count() const { return static_cast<int>(workers_.size()) + 1; }

    // Calls body(begin, end, thread) over [0, count) in ranges of at most
    // grain indices, spread over the pool; returns when all are done. Runs on
    // the caller alone when the pool has no workers or count fits one range.
    template <class Body>
    void parallel_for(int count, int grain, Body&& body) {
        if (count <= 0) return;
        if (workers_.empty() || count <= grain) {
            body(0, count, 0);
            return;
        }
        run(count, grain, [](void* context, int begin, int end, int thread) {
            (*static_cast<Body*>(context))(begin, end, thread);
        }, &body);
    }

    // The default pool size: every hardware thread but the caller's.
    static int default_worker_count();

private:
    using range_fn = void (*)(void* context, int begin, int end, int thread);
    void run(int count, int grain, range_fn fn, void* context);
    void work(int thread);
    void worker_main(int thread);

    std::vector<std::thread> workers_;
    // The current loop's state in one word, so that joining is one step:
    // its number (bits 32 to 63), closed to late workers (bit 16), and how
    // many workers have joined it and not finished (bits 0 to 15).
    static constexpr uint64_t closed_bit = 1u << 16;
    static constexpr uint64_t joined_mask = 0xffffu;
    static uint64_t loop_number(uint64_t state) { return state >> 32; }

    std::mutex mutex_;
    std::condition_variable wake_;  // workers wait here for a new loop
    std::condition_variable done_;  // the caller waits here for the last worker
    std::atomic<uint64_t> state_{0};
    std::atomic<int> next_{0};      // the next unclaimed index of the current loop
    bool stopping_ = false;
    // The current loop, written before its number is.
    range_fn fn_ = nullptr;
    void* context_ = nullptr;
    int count_ = 0;
    int grain_ = 1;
};
