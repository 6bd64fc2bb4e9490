#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace orvane {

// A counting semaphore whose waiters are served strictly in arrival order: a permit given back
// while someone waits passes to the oldest waiter, never to a later caller.
class AsyncSemaphore {
public:
    explicit AsyncSemaphore(std::int64_t limit);
    AsyncSemaphore(const AsyncSemaphore&) = delete;
    AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

    // Takes a permit, waiting behind every earlier caller until one is given back. Cannot fail.
    void wait();
    // Gives a permit back: to the oldest waiter when there is one, else to the pool.
    void signal();

    // Free permits and waiting callers, for tests and telemetry.
    std::int64_t permits() const;
    std::size_t waiting() const;

    // Holds one permit for a scope and gives it back on every way out.
    class Permit {
    public:
        explicit Permit(AsyncSemaphore& semaphore) : semaphore_(&semaphore) { semaphore_->wait(); }
        ~Permit() { semaphore_->signal(); }
        Permit(const Permit&) = delete;
        Permit& operator=(const Permit&) = delete;

    private:
        AsyncSemaphore* semaphore_;
    };

private:
    struct Waiter {
        bool granted = false;
    };
    mutable std::mutex mutex_;
    std::condition_variable granted_;
    std::int64_t permits_;
    std::deque<Waiter*> waiters_;
};

}  // namespace orvane
