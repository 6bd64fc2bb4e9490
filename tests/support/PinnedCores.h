#pragma once

#include <sched.h>

#include <vector>

namespace orvane::testing {

// Narrows the calling thread to the first `count` processors it may use now, as `taskset` narrows a
// process, and gives the thread its whole set back when it goes. `count()` is how many it got.
class PinnedCores {
public:
    explicit PinnedCores(int count) {
        ::sched_getaffinity(0, sizeof(original_), &original_);
        cpu_set_t narrow;
        CPU_ZERO(&narrow);
        for (int cpu = 0; cpu < CPU_SETSIZE && count_ < count; ++cpu)
            if (CPU_ISSET(cpu, &original_)) CPU_SET(cpu, &narrow), ++count_;
        pinned_ = ::sched_setaffinity(0, sizeof(narrow), &narrow) == 0;
    }
    ~PinnedCores() { ::sched_setaffinity(0, sizeof(original_), &original_); }
    PinnedCores(const PinnedCores&) = delete;
    PinnedCores& operator=(const PinnedCores&) = delete;

    bool pinned() const noexcept { return pinned_; }
    int count() const noexcept { return count_; }

private:
    cpu_set_t original_{};
    int count_ = 0;
    bool pinned_ = false;
};

}  // namespace orvane::testing
