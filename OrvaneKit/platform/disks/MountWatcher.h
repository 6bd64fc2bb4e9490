#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace orvane {

// Calls `changed` on its own thread whenever the mount table's text changes. The kernel wakes
// a POLLPRI poll on /proc/self/mountinfo at every mount, unmount or remount; the table is also
// re-read every `recheck` so that a plain file (a test's table) is watched the same way.
class MountWatcher {
public:
    struct Options {
        std::filesystem::path mountInfo = "/proc/self/mountinfo";
        std::chrono::milliseconds recheck = std::chrono::seconds(5);
        std::function<void()> changed;
    };

    explicit MountWatcher(Options options);
    ~MountWatcher();  // stops and joins the thread; `changed` is not called afterwards
    MountWatcher(const MountWatcher&) = delete;
    MountWatcher& operator=(const MountWatcher&) = delete;

private:
    void run();

    Options options_;
    std::string last_;  // the table's text when last looked at; only the thread touches it once started
    int wakeFd_ = -1;  // eventfd that ends the thread
    std::thread thread_;
};

}  // namespace orvane
