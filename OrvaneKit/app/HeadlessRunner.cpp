/*
 * Runs the program's work on a worker thread without a window, while the calling thread waits in
 * poll on two descriptors: a signalfd for interrupt, terminate and hang-up, and an eventfd that
 * MainLoop writes each time work is posted. Posted work runs on the polling thread, which serves
 * as the UI thread. When the worker returns, its status is posted as the last item and the process
 * exits with it. A stop signal runs the optional handler and exits with 128 plus the signal
 * number.
 */
#include "app/HeadlessRunner.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace orvane::app {
namespace {

class MainLoop final : public UiDispatcher {
public:
    explicit MainLoop(int wake) : wake_(wake) {}

    void post(std::function<void()> work) override {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(work));
        }
        const std::uint64_t one = 1;
        // Adds one to the eventfd counter so poll wakes. The write is retried only when
        // interrupted; a nonblocking write that fails for any other reason is not retried.
        while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {}
    }

    void runPending() {
        std::uint64_t count = 0;
        // Reading resets the eventfd counter to zero, so poll blocks again until the next post.
        // Work posted while the queue drains still runs in this pass, because the loop continues
        // until the queue is empty.
        while (::read(wake_, &count, sizeof count) < 0 && errno == EINTR) {}
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) return;
                next = std::move(queue_.front());
                queue_.pop_front();
            }
            next();
        }
    }

    // Set only by the worker's last posted item, which runs on the polling thread, so the check
    // after runPending reads it without a lock.
    std::optional<int> finished;

private:
    int wake_;
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

// _exit skips destructors and atexit handlers, so the standard streams and every C stream are
// flushed here first.
[[noreturn]] void finish(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(status);
}

}  // namespace

int blockStopSignals(int signalfdFlags) {
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    return ::signalfd(-1, &stops, SFD_CLOEXEC | signalfdFlags);
}

void runHeadless(std::function<int(UiDispatcher&)> work, std::function<void()> onStopSignal) {
    // Blocked before the worker starts, so every thread inherits the mask and only signalfd sees them.
    const int signals = blockStopSignals(0);
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (signals < 0 || wake < 0) {
        std::cerr << "Orvane could not set up its main loop.\n";
        finish(1);
    }

    // Never destroyed: the process ends with _exit while the worker may still hold it.
    auto* loop = new MainLoop(wake);
    // Any exception from the work is printed and leaves the status at 1, so the main loop always
    // receives a status.
    std::thread([loop, work = std::move(work)] {
        int status = 1;
        try {
            status = work(*loop);
        } catch (const std::exception& error) {
            std::cerr << error.what() << '\n';
        } catch (...) {
            std::cerr << "Orvane stopped on an unknown error.\n";
        }
        loop->post([loop, status] { loop->finished = status; });
    }).detach();

    pollfd watched[2] = {{signals, POLLIN, 0}, {wake, POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            finish(1);
        }
        if (watched[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                if (onStopSignal) onStopSignal();
                // SIGINT, signal 2, gives status 130; SIGTERM, signal 15, gives 143. A short read
                // exits nothing and keeps polling.
                finish(128 + static_cast<int>(info.ssi_signo));
            }
        }
        if (watched[1].revents & POLLIN) {
            loop->runPending();
            if (loop->finished) finish(*loop->finished);
        }
    }
}

}  // namespace orvane::app
