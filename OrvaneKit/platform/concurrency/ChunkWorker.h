#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace orvane {

// One persistent thread that runs one task at a time for the lanes of a chunk pipeline:
// submit a task, do other work, then wait. Living for a whole file, it avoids a thread per chunk.
class ChunkWorker {
public:
    ChunkWorker();
    // Finishes the task in hand, then stops the thread.
    ~ChunkWorker();
    ChunkWorker(const ChunkWorker&) = delete;
    ChunkWorker& operator=(const ChunkWorker&) = delete;

    // Starts a task; the previous one must have been waited for.
    void submit(std::function<void()> task);
    // Waits for the task in hand; rethrows what it threw. Returns at once when idle.
    void wait();

private:
    void run(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::function<void()> task_;
    bool busy_ = false;
    std::exception_ptr failure_;
    std::jthread thread_;
};

}  // namespace orvane
