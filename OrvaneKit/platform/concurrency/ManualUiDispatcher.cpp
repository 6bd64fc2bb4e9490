/*
 * Queues posted work under a mutex and runs it only on the thread that calls runPending or
 * runPendingWithin.
 */
#include "platform/concurrency/ManualUiDispatcher.h"

namespace orvane {

void ManualUiDispatcher::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    posted_.notify_all();
}

std::size_t ManualUiDispatcher::runPending() {
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return ran;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        // The lock is released before work runs, so work may post more and that work runs in this
        // same call.
        work();
        ++ran;
    }
}

std::size_t ManualUiDispatcher::runPendingWithin(std::chrono::milliseconds limit) {
    {
        std::unique_lock lock(mutex_);
        posted_.wait_for(lock, limit, [this] { return !queue_.empty(); });
    }
    return runPending();
}

}  // namespace orvane
