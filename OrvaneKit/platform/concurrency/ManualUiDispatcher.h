#pragma once

#include "platform/concurrency/UiDispatcher.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace orvane {

// A UI thread that runs only when asked: the thread that calls `runPending` plays the UI thread.
// For tests and the headless modes.
class ManualUiDispatcher final : public UiDispatcher {
public:
    void post(std::function<void()> work) override;

    // Runs what was posted until the queue is empty, including work posted meanwhile.
    // Returns how many functions ran.
    std::size_t runPending();

    // Waits until something is posted or the time is up, then runs the queue.
    std::size_t runPendingWithin(std::chrono::milliseconds limit);

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace orvane
