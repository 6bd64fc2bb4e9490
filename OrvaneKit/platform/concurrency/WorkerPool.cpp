/*
 * Runs submitted jobs on a fixed set of threads that share one mutex-guarded queue. submit appends
 * a job and wakes one worker, and each worker in run takes jobs from the front until the
 * destructor has set stopping_ and the queue is empty. When niceness is nonzero, a worker first
 * lowers its own priority.
 */
#include "platform/concurrency/WorkerPool.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvane {

WorkerPool::WorkerPool(std::size_t threads, int niceness) {
    threads_.reserve(threads);
    // Each worker captures this and is already running before the constructor returns.
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this, niceness] { run(niceness); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void WorkerPool::submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void WorkerPool::run(int niceness) {
    if (niceness != 0) {
        // Per thread on Linux: only this worker (and what it starts) yields. A refusal only costs priority.
        const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
        const int current = ::getpriority(PRIO_PROCESS, tid);
        (void)::setpriority(PRIO_PROCESS, tid, current + niceness);
    }
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            // The queue can be empty here only once stopping_ is set, so a worker leaves only
            // after the queue has drained.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace orvane
