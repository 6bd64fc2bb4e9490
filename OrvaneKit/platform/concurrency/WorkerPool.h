#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane {

// A fixed set of threads running queued jobs in submission order. Each thread lowers its own
// scheduling priority by `niceness` (Linux keeps nice per thread, and threads it starts inherit
// it), so that the pool's work yields to the thread that submitted it. Jobs must not throw.
class WorkerPool {
public:
    WorkerPool(std::size_t threads, int niceness);
    // Runs what is still queued, then joins the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(std::function<void()> job);

private:
    void run(int niceness);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace orvane
