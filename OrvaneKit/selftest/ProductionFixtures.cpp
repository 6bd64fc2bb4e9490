/*
 * Two synchronisation helpers for the production suite. ReviewStartup passes a single URL or
 * error, from a server callback or from a timeout thread, to one waiting caller. DropWork lets a
 * caller stop background work and block until none is running.
 */
#include "platform/core/Error.h"
#include "selftest/ProductionSuite.h"

namespace orvane::selftest::production {

ReviewStartup::ReviewStartup() : continuation_(std::in_place) { result_ = continuation_->get_future(); }

ReviewStartup::~ReviewStartup() { cancelTimer(); }

// The promise is swapped out under the lock, so only the first call settles it; later calls,
// including a late timeout, return false.
bool ReviewStartup::finish(Result result) {
    std::optional<std::promise<Url>> taken;
    {
        std::lock_guard lock(lock_);
        taken.swap(continuation_);
    }
    if (!taken) return false;
    if (auto* url = std::get_if<Url>(&result)) {
        taken->set_value(std::move(*url));
    } else {
        taken->set_exception(std::get<std::exception_ptr>(result));
    }
    return true;
}

void ReviewStartup::startTimer(std::chrono::milliseconds limit) {
    std::lock_guard lock(timerLock_);
    if (timer_.joinable() || timerCancelled_) return;
    timer_ = std::thread([this, deadline = std::chrono::steady_clock::now() + limit] {
        {
            std::unique_lock lock(timerLock_);
            if (timerWake_.wait_until(lock, deadline, [this] { return timerCancelled_; })) return;
        }
        finish(std::make_exception_ptr(Error::failure("Local review listener timed out.")));
    });
}

// The thread is joined only after the lock is released, because the timer thread must take
// timerLock_ again to wake and return.
void ReviewStartup::cancelTimer() noexcept {
    std::thread timer;
    {
        std::lock_guard lock(timerLock_);
        timerCancelled_ = true;
        timer.swap(timer_);
    }
    timerWake_.notify_all();
    if (timer.joinable()) timer.join();
}

bool ReviewStartup::timerRunning() const noexcept {
    std::lock_guard lock(timerLock_);
    return timer_.joinable();
}

Url ReviewStartup::wait() {
    // Stops the timer even when get() rethrows the server's error.
    struct Cancel {
        ReviewStartup& startup;
        ~Cancel() { startup.cancelTimer(); }
    } cancel{*this};
    return result_.get();
}

void DropWork::cancelAndWait() {
    cancelled_.store(true);
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace orvane::selftest::production
