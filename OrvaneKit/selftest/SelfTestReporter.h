#pragma once

#include "platform/concurrency/UiDispatcher.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

// How the headless acceptance run reports, and the shape every suite takes.
//
// A suite is one function:
//
//     void mySuite(selftest::Reporter& reporter, const std::filesystem::path& root);
//
// It writes its fixtures under fixed names below `root` and leaves them there (the harness removes
// its whole root at the end), reports each check once, when its outcome is known, with
// `reporter.check(sentence, ok)` (or hands `reporter.adapter()` on as a plain check function), and
// throws only for a set-up failure: the harness then prints one failed line for the suite, whose
// detail is the error's sentence. Checks run one at a time on the harness's thread; the reporter
// takes no lock. Work that must run on the main thread goes through `reporter.onMainLoop(...)`.
namespace orvane::selftest {

// The plain check function handed to a suite: a sentence and its outcome, never a detail.
using CheckFunction = std::function<void(const std::string& name, bool ok)>;

class Reporter {
public:
    // Lines go to `out`; `mainLoop` is the thread that serves the controller (absent in unit tests).
    explicit Reporter(std::ostream& out, UiDispatcher* mainLoop = nullptr);

    // Counts one check and prints "[PASS] name", or "[FAIL] name" followed by " — detail" when the
    // detail is not empty. Each line is one write, flushed at once.
    void check(std::string_view name, bool ok, std::string_view detail = {});

    // The suite adapter: every call is a check with an empty detail.
    CheckFunction adapter();

    // A group or suite that threw: one failed check named by the group's sentence, with the error's
    // description (empty for an error that is not a std::exception) as its detail.
    void groupFailure(std::string_view sentence, const std::exception_ptr& error);

    void header();
    // "=== Self-Test Complete: P passed, F failed ===".
    void close();

    std::int64_t passed() const noexcept { return passed_; }
    std::int64_t failed() const noexcept { return failed_; }
    bool allPassed() const noexcept { return failed_ == 0; }

    // Runs `work` on the main loop and waits for it; its exception is rethrown here. Without a main
    // loop the work runs on the calling thread.
    void onMainLoop(const std::function<void()>& work);
    // The main loop, for a controller built inside onMainLoop; absent in unit tests.
    UiDispatcher* mainLoop() const noexcept { return mainLoop_; }

private:
    void line(const std::string& text);

    std::ostream& out_;
    UiDispatcher* mainLoop_;
    std::int64_t passed_ = 0;
    std::int64_t failed_ = 0;
};

// The text of an error as a check's detail.
std::string describe(const std::exception_ptr& error);

}  // namespace orvane::selftest
