#include "base/threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace vorn::detail {
namespace {

// Set while a thread runs an index of a pool job (the caller's own share
// included): a job that splits its work again must not wait for the pool it
// is holding.
thread_local bool tl_in_pool_job = false;

// Workers waiting for the next job. One job at a time: `busy_` is held by
// its caller for its length. The indices are handed out one by one, so a
// worker the machine holds back leaves its share to the others.
class WorkerPool {
public:
    // False (nothing run) when the pool is taken or has no worker.
    bool run(std::size_t n, ThreadWork fn, const void* work) {
        if (tl_in_pool_job) return false;
        std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
        if (!busy.owns_lock() || !grow(std::min(n - 1, kMaxWorkers))) return false;
        Job job{fn, work, n, 0};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job.generation = ++generation_;
            job_ = job;
            next_.store(std::uint64_t(job.generation) << 32, std::memory_order_relaxed);
            done_ = 0;
            error_ = nullptr;
        }
        wake_.notify_all();
        const std::size_t mine = work_on(job);
        std::unique_lock<std::mutex> lock(mutex_);
        done_ += mine;
        finished_.wait(lock, [&] { return done_ == n; });
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
        return true;
    }

private:
    struct Job {
        ThreadWork fn = nullptr;
        const void* work = nullptr;
        std::size_t count = 0;
        std::uint32_t generation = 0;
    };
    static constexpr std::size_t kMaxWorkers = 15;

    bool grow(std::size_t wanted) {
        while (workers_ < wanted) {
            try {
                std::thread(&WorkerPool::loop, this).detach();
            } catch (const std::system_error&) {
                break;
            }
            ++workers_;
        }
        return workers_ > 0;
    }

    // The next index of `job`, none once they are all taken or the job is
    // over. The counter carries the job's number beside the index, so a
    // worker late from an earlier job can never take an index of this one
    // and run it with the earlier job's function.
    std::optional<std::size_t> claim(const Job& job) {
        std::uint64_t v = next_.load(std::memory_order_relaxed);
        for (;;) {
            if (std::uint32_t(v >> 32) != job.generation || (v & 0xFFFFFFFFu) >= job.count) return std::nullopt;
            if (next_.compare_exchange_weak(v, v + 1, std::memory_order_relaxed)) return std::size_t(v & 0xFFFFFFFFu);
        }
    }

    // Runs indices of `job` until none is left; returns how many.
    std::size_t work_on(const Job& job) {
        std::size_t count = 0;
        tl_in_pool_job = true;
        while (const std::optional<std::size_t> t = claim(job)) {
            try {
                job.fn(job.work, *t);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!error_) error_ = std::current_exception();
            }
            ++count;
        }
        tl_in_pool_job = false;
        return count;
    }

    void loop() {
        std::uint32_t seen = 0;
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return generation_ != seen; });
                seen = generation_;
                job = job_;
            }
            const std::size_t mine = work_on(job);
            if (mine == 0) continue;
            // The job cannot end before these are counted: it is still this one.
            std::lock_guard<std::mutex> lock(mutex_);
            done_ += mine;
            if (done_ == job.count) finished_.notify_one();
        }
    }

    std::mutex busy_;
    std::size_t workers_ = 0;  // under busy_
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    Job job_;                       // under mutex_
    std::uint32_t generation_ = 0;  // under mutex_
    std::size_t done_ = 0;          // under mutex_
    std::exception_ptr error_;      // under mutex_
    std::atomic<std::uint64_t> next_{0};
};

// Threads of its own for one call, joined before returning.
void run_on_new_threads(std::size_t n, ThreadWork fn, const void* work) {
    std::vector<std::jthread> threads;
    threads.reserve(n - 1);
    for (std::size_t t = 1; t < n; ++t) {
        try {
            threads.emplace_back(fn, work, t);
        } catch (const std::system_error&) {
            fn(work, t);
        }
    }
    fn(work, std::size_t(0));
}

} // namespace

void run_on_threads(std::size_t n, ThreadWork fn, const void* work) {
    // Never destroyed: its workers wait for jobs until the program ends, and
    // a job may still be asked for while static objects are torn down.
    static WorkerPool* const pool = new WorkerPool;
    if (!pool->run(n, fn, work)) run_on_new_threads(n, fn, work);
}

} // namespace vorn::detail
