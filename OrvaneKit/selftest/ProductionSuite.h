#pragma once

#include "app/OrvaneViewModel.h"
#include "catalog/ShootCatalog.h"
#include "delivery/DirectorReview.h"
#include "model/ScriptLine.h"
#include "model/ShootSession.h"
#include "model/SyncMatch.h"
#include "model/VideoClip.h"
#include "platform/core/Url.h"
#include "platform/net/LoopbackHttpSession.h"
#include "selftest/SelfTestEnvironment.h"
#include "selftest/SelfTestReporter.h"
#include "selftest/TimedMovie.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

// The production suite's parts: the start-up of its loopback review, the timed movie fixture and
// the run itself, whose groups live in the Production*.cpp files of this folder.
namespace orvane::selftest::production {

namespace fs = std::filesystem;

// Turns the review server's start-up callbacks into one awaited result: the first of the server's
// report, its start error and the time-out wins, every later one finds nothing to resume.
class ReviewStartup {
public:
    using Result = std::variant<Url, std::exception_ptr>;

    ReviewStartup();
    // Cancels the timer and waits for its thread.
    ~ReviewStartup();
    ReviewStartup(const ReviewStartup&) = delete;
    ReviewStartup& operator=(const ReviewStartup&) = delete;

    // Hands `result` to the waiting suite unless a result was handed over already; true for the
    // call that did. Callable from any thread.
    bool finish(Result result);
    // Fails the start with "Local review listener timed out." after `limit`, unless cancelled or
    // finished first. Call once.
    void startTimer(std::chrono::milliseconds limit);
    // Waits for the result; the timer is cancelled and its thread joined before this returns or throws.
    Url wait();
    void cancelTimer() noexcept;
    bool timerRunning() const noexcept;

private:
    std::mutex lock_;
    std::optional<std::promise<Url>> continuation_;
    std::future<Url> result_;

    mutable std::mutex timerLock_;
    std::condition_variable timerWake_;
    bool timerCancelled_ = false;
    std::thread timer_;
};

// The review server as the controller holds it.
struct SuiteReview final : app::ReviewServer {
    DirectorReview server;
    void stop() override { server.stop(); }
};

// Engine calls of the sync-media drop, counted so that the suite can cancel the drop and wait
// until none of them runs any more.
class DropWork {
public:
    template <typename Work>
    auto run(Work work) {
        if (cancelled_.load()) throw Cancelled();
        {
            std::lock_guard lock(mutex_);
            ++running_;
        }
        struct Leave {
            DropWork& work;
            ~Leave() {
                std::lock_guard lock(work.mutex_);
                --work.running_;
                work.idle_.notify_all();
            }
        } leave{*this};
        return work();
    }
    bool cancelled() const noexcept { return cancelled_.load(); }
    void cancelAndWait();

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;
};

// One pass of the production suite: the state one group hands to the next.
class Run {
public:
    Run(Reporter& reporter, const fs::path& root);
    // Every way out after the review server started: the drop cancelled and waited for, the view
    // models released on the main loop, the local session closed, then the server stopped.
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    void all(const ShootSession& demoShoot);

private:
    void findTakes(const ShootSession& demoShoot);
    void coverageChecks();
    void offlineChecks();
    void startReview();
    void phoneChecks();
    void waveformChecks();
    void recorderChecks();
    void timedRollCheck();
    void multicamChecks();
    void dropCheck();
    void syncedExportChecks();
    void subSuitesAndReopen(const ShootSession& demoShoot);
    void close() noexcept;
    void onMain(const std::function<void()>& work);

    Reporter& reporter_;
    fs::path root_;
    CheckFunction check_;

    VideoClip hero_;
    VideoClip second_;
    VideoClip clipped_;
    double heroPhraseStart_ = 0;
    ScriptLine pickupLine_;
    fs::path preview_;

    std::unique_ptr<ShootCatalog> catalog_;
    ShootSession reviewShoot_;
    SuiteEnvironment environment_;
    std::shared_ptr<SuiteReview> review_;
    std::shared_ptr<app::OrvaneViewModel> model_;
    std::string reviewURL_;
    std::unique_ptr<Net::LoopbackHttpSession> session_;

    SyncMatch approvedMatch_;

    SuiteEnvironment dropEnvironment_;
    std::shared_ptr<DropWork> dropWork_;
    std::shared_ptr<app::OrvaneViewModel> dropModel_;

    ShootSession syncShoot_;
    bool closed_ = false;
};

}  // namespace orvane::selftest::production
