/*
 * Prints the self-test's pass and fail lines to a stream and keeps the two counts that close()
 * totals. check() is the only place a line is counted: adapter() and groupFailure() both go
 * through it, while header() and close() print without counting.
 */
#include "selftest/SelfTestReporter.h"

#include <future>
#include <ostream>

namespace orvane::selftest {

Reporter::Reporter(std::ostream& out, UiDispatcher* mainLoop) : out_(out), mainLoop_(mainLoop) {}

void Reporter::line(const std::string& text) {
    // One write per line, so that a line never interleaves with another writer's.
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
    out_.flush();
}

void Reporter::check(std::string_view name, bool ok, std::string_view detail) {
    std::string text = ok ? "[PASS] " : "[FAIL] ";
    text += name;
    if (ok) {
        ++passed_;
    } else {
        ++failed_;
        if (!detail.empty()) {
            // An em dash separates name from detail, and a passing check never shows a detail.
            text += " \u2014 ";
            text += detail;
        }
    }
    text += '\n';
    line(text);
}

CheckFunction Reporter::adapter() {
    // The lambda captures this, so the returned function must not outlive the reporter.
    return [this](const std::string& name, bool ok) { check(name, ok); };
}

void Reporter::groupFailure(std::string_view sentence, const std::exception_ptr& error) {
    check(sentence, false, describe(error));
}

void Reporter::header() { line("=== Orvane Headless Self-Test ===\n"); }

void Reporter::close() {
    line("=== Self-Test Complete: " + std::to_string(passed_) + " passed, " + std::to_string(failed_) + " failed ===\n");
}

void Reporter::onMainLoop(const std::function<void()>& work) {
    if (!mainLoop_) {
        work();
        return;
    }
    // The promise blocks the caller until the posted work ends and carries any exception back;
    // capturing locals by reference works because get() waits for completion.
    std::promise<void> done;
    mainLoop_->post([&] {
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    done.get_future().get();
}

std::string describe(const std::exception_ptr& error) {
    // A null pointer gives an empty detail, which check() then leaves off the line.
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return {};
    }
}

}  // namespace orvane::selftest
