/*
 * Runs submitted tasks one at a time on a jthread. submit stores the task and sets busy_; run
 * takes it, executes it and records any exception; wait blocks until busy_ clears.
 */
#include "platform/concurrency/ChunkWorker.h"
#include <utility>

namespace orvane {

ChunkWorker::ChunkWorker() : thread_([this](std::stop_token stop) { run(stop); }) {}

ChunkWorker::~ChunkWorker() {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !busy_; });
    }
    // thread_ is declared last, so it joins before the mutex and condition it uses are destroyed.
    thread_.request_stop();
    // jthread joins on destruction; condition_variable_any wakes on the stop request.
}

void ChunkWorker::submit(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        task_ = std::move(task);
        busy_ = true;
    }
    changed_.notify_all();
}

void ChunkWorker::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    // exchange clears the failure so a later wait does not rethrow it again.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void ChunkWorker::run(std::stop_token stop) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            // Returns false only when a stop was requested with no task pending, which ends the
            // thread.
            if (!changed_.wait(lock, stop, [this] { return task_ != nullptr; })) return;
            task = std::move(task_);
            task_ = nullptr;
        }
        std::exception_ptr failure;
        try {
            task();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            failure_ = failure;
            busy_ = false;
        }
        changed_.notify_all();
    }
}

}  // namespace orvane
