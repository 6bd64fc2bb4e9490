#pragma once

#include "platform/concurrency/UiDispatcher.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane::app {

// The threads the controller runs its slow work on, and the one way anything off the UI thread
// reaches it. Once stopped, nothing more is handed to the UI thread: the dispatcher may be gone
// after the controller, while a catalog save or a server thread may still answer.
class BackgroundWork {
public:
    // Hands work to the UI thread while the owner lives, drops it afterwards. Any thread; copies
    // stay valid after the owner is gone.
    class Poster {
    public:
        void operator()(std::function<void()> work) const;

    private:
        friend class BackgroundWork;
        struct Gate {
            std::mutex mutex;
            UiDispatcher* ui = nullptr;
        };
        explicit Poster(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
        std::shared_ptr<Gate> gate_;
    };

    explicit BackgroundWork(UiDispatcher& ui);
    // Stops, see `stop`.
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    Poster poster() const { return Poster(gate_); }
    // Runs `job` on a thread of its own, owned here. UI thread.
    void start(std::function<void()> job);
    // Closes the way to the UI thread, then waits for every job started. The owner asks its jobs to
    // stop first. UI thread.
    void stop();

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    void joinFinished();

    std::shared_ptr<Poster::Gate> gate_;
    std::vector<Worker> workers_;
};

}  // namespace orvane::app
