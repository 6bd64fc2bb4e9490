#include "platform/concurrency/UsableCores.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace orvane {

std::size_t usableCores() noexcept {
    // A set sized for machines of more than the default 1024 processors, grown until the kernel's fits.
    for (int size = 1024; size <= 1 << 16; size *= 4) {
        cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(size));
        if (!set) break;
        const std::size_t bytes = CPU_ALLOC_SIZE(static_cast<std::size_t>(size));
        CPU_ZERO_S(bytes, set);
        if (::sched_getaffinity(0, bytes, set) == 0) {
            const int count = CPU_COUNT_S(bytes, set);
            CPU_FREE(set);
            if (count > 0) return static_cast<std::size_t>(count);
            break;
        }
        CPU_FREE(set);
        if (errno != EINVAL) break;
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace orvane
