#include "platform/concurrency/SerialQueue.h"

#include <pthread.h>

namespace orvane {

SerialQueue::SerialQueue(std::string label) {
    // Held while thread_ is assigned: the worker takes the lock before it first runs anything,
    // so work that asks isCurrent() sees the assigned thread.
    std::lock_guard lock(mutex_);
    thread_ = std::thread([this, label = std::move(label)] {
        // Linux keeps at most 15 bytes of a thread name.
        ::pthread_setname_np(::pthread_self(), label.substr(0, 15).c_str());
        run();
    });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void SerialQueue::async(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    wake_.notify_one();
}

bool SerialQueue::isCurrent() const noexcept { return std::this_thread::get_id() == thread_.get_id(); }

void SerialQueue::run() {
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !work_.empty(); });
            if (work_.empty()) return;  // stopping, and everything queued has run
            next = std::move(work_.front());
            work_.pop_front();
        }
        next();
    }
}

}  // namespace orvane
