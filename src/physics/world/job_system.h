// The physics step's workers: a fixed pool of threads that run parallel-for
// loops over index ranges inside one step, with the calling thread working
// beside them, and sleep between steps.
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
    std::mutex mutex_;
    std::condition_variable wake_;  // workers wait here for a new loop
    std::condition_variable done_;  // the caller waits here for the last worker
    std::atomic<uint64_t> generation_{0};  // bumped for every loop; a worker runs each once
    std::atomic<int> busy_{0};             // workers not yet finished with the current loop
    std::atomic<int> next_{0};             // the next unclaimed index of the current loop
    bool stopping_ = false;
    // The current loop, written before generation_ is bumped.
    range_fn fn_ = nullptr;
    void* context_ = nullptr;
    int count_ = 0;
    int grain_ = 1;
};
