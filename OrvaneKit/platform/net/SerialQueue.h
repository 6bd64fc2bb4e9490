#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace orvane::Net {

class TcpListener;
class TcpConnection;

// One thread that runs posted jobs, timers and socket completions one after another, in the
// order they become ready. Everything a server keeps is touched only from its queue, so it
// needs no lock.
class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
public:
    static std::shared_ptr<SerialQueue> create(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const noexcept { return label_; }
    // True on the queue's own thread.
    bool isCurrent() const noexcept;

    void post(std::function<void()> job);

    // A job that runs after `delay` unless cancelled first; a cancelled job never runs.
    class Timer {
    public:
        virtual ~Timer() = default;
        // Only from the queue.
        virtual void cancel() = 0;
    };
    std::shared_ptr<Timer> after(std::chrono::steady_clock::duration delay, std::function<void()> job);

    struct Impl;
    Impl& impl() noexcept { return *impl_; }

private:
    SerialQueue(std::string label);
    std::string label_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::Net
