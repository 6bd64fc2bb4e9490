#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>

namespace orvane {

// One worker thread that runs submitted work strictly in submission order. Work handed to `async`
// must not throw. The destructor runs what is still queued, then joins the thread.
class SerialQueue {
public:
    // `label` names the thread (shortened to what the system keeps) for debuggers and `top`.
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Queues `work` and returns at once.
    void async(std::function<void()> work);

    // Queues `work`, waits until it has run and hands back its result or rethrows its exception.
    // Calling it from the queue's own thread would wait forever, so that throws std::logic_error.
    template <class F>
    std::invoke_result_t<F&> sync(F&& work) {
        using Result = std::invoke_result_t<F&>;
        if (isCurrent()) throw std::logic_error("SerialQueue::sync called from its own thread");
        auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(work));
        std::future<Result> done = task->get_future();
        async([task] { (*task)(); });
        return done.get();
    }

    // True on the queue's worker thread.
    bool isCurrent() const noexcept;

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace orvane
