/*
 * Counting semaphore with a FIFO queue of Waiter flags that live on the waiters' stacks; signal
 * hands a permit straight to the front waiter instead of raising the count.
 */
#include "platform/concurrency/AsyncSemaphore.h"

#include <algorithm>

namespace orvane {

// A negative limit starts with zero permits.
AsyncSemaphore::AsyncSemaphore(std::int64_t limit) : permits_(std::max<std::int64_t>(limit, 0)) {}

void AsyncSemaphore::wait() {
    std::unique_lock lock(mutex_);
    // The queue must also be empty, so a new caller never takes a free permit ahead of an earlier
    // waiter.
    if (permits_ > 0 && waiters_.empty()) {
        --permits_;
        return;
    }
    Waiter me;
    waiters_.push_back(&me);
    granted_.wait(lock, [&] { return me.granted; });
}

void AsyncSemaphore::signal() {
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            ++permits_;
            return;
        }
        // The permit passes straight to the oldest waiter; the count does not change.
        waiters_.front()->granted = true;
        waiters_.pop_front();
    }
    granted_.notify_all();
}

std::int64_t AsyncSemaphore::permits() const {
    std::lock_guard lock(mutex_);
    return permits_;
}

std::size_t AsyncSemaphore::waiting() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

}  // namespace orvane
