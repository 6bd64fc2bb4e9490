/*
 * Hands indices out through an atomic counter that starts at 1 while the caller runs index 0, then
 * joins the helpers and rethrows the first failure.
 */
#include "platform/concurrency/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane {

void parallelFor(std::size_t count, std::size_t workers, const std::function<void(std::size_t)>& body) {
    if (count == 0) return;
    std::atomic<std::size_t> next{1};
    std::mutex failureMutex;
    std::exception_ptr failure;
    const auto run = [&](std::size_t i) {
        try {
            body(i);
        } catch (...) {
            std::lock_guard lock(failureMutex);
            if (!failure) failure = std::current_exception();
            // Pushes the counter to count so no thread takes a new index; bodies already started
            // still finish.
            next = count;
        }
    };
    const auto share = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) run(i);
    };
    {
        std::vector<std::jthread> helpers;
        // E.g. workers 8 with count 3 gives 2 helpers; workers 0 is treated as 1, so the caller
        // runs everything alone.
        const std::size_t helperCount = std::min(std::max<std::size_t>(workers, 1), count) - 1;
        helpers.reserve(helperCount);
        for (std::size_t k = 0; k < helperCount; ++k) helpers.emplace_back(share);
        run(0);
        share();
    }  // joined here
    if (failure) std::rethrow_exception(failure);
}

}  // namespace orvane
