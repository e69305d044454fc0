#include "physics/world/job_system.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMO_CPU_PAUSE() _mm_pause()
#else
#define VELMO_CPU_PAUSE() ((void)0)
#endif

namespace {
// About 20 µs of polling before a worker blocks: long enough to catch the
// next loop of the same sub-step, short enough to cost nothing between frames.
constexpr int spin_rounds = 4000;
}  // namespace

int job_system::default_worker_count() {
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 1 ? static_cast<int>(hardware) - 1 : 0;
}

job_system::job_system(int worker_count) {
    worker_count = std::max(0, worker_count);
    workers_.reserve(static_cast<size_t>(worker_count));
    for (int i = 0; i < worker_count; ++i) workers_.emplace_back(&job_system::worker_main, this, i + 1);
}

job_system::~job_system() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        state_.store((loop_number(state_.load()) + 1) << 32, std::memory_order_release);
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void job_system::work(int thread) {
    for (;;) {
        const int begin = next_.fetch_add(grain_, std::memory_order_relaxed);
        if (begin >= count_) return;
        fn_(context_, begin, std::min(count_, begin + grain_), thread);
    }
}

void job_system::run(int count, int grain, range_fn fn, void* context) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fn_ = fn;
        context_ = context;
        count_ = count;
        grain_ = std::max(1, grain);
        next_.store(0, std::memory_order_relaxed);
        state_.store((loop_number(state_.load(std::memory_order_relaxed)) + 1) << 32, std::memory_order_release);
    }
    wake_.notify_all();
    work(0);
    // Every range is claimed: no worker may join any more; those that did
    // must be out of this loop before its state is rewritten.
    const auto finished = [this] { return (state_.load(std::memory_order_acquire) & joined_mask) == 0; };
    state_.fetch_or(closed_bit, std::memory_order_acq_rel);
    for (int i = 0; i < spin_rounds && !finished(); ++i) VELMO_CPU_PAUSE();
    if (!finished()) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, finished);
    }
}

void job_system::worker_main(int thread) {
    uint64_t seen = 0;  // the last loop this worker looked at
    const auto new_loop = [&] { return loop_number(state_.load(std::memory_order_acquire)) != seen; };
    for (;;) {
        for (int i = 0; i < spin_rounds && !new_loop(); ++i) VELMO_CPU_PAUSE();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, new_loop);
            if (stopping_) return;
        }
        // Join the loop unless it has closed (or moved on) meanwhile.
        uint64_t state = state_.load(std::memory_order_acquire);
        seen = loop_number(state);
        bool joined = false;
        while (loop_number(state) == seen && !(state & closed_bit))
            if (state_.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel)) {
                joined = true;
                break;
            }
        if (!joined) continue;
        work(thread);
        const uint64_t left = state_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if ((left & joined_mask) == 0 && (left & closed_bit)) {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_one();
        }
    }
}
