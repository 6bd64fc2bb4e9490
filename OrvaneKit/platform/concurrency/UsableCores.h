#pragma once

#include <cstddef>

namespace orvane {

// How many processors this process may run on: the calling thread's CPU affinity, which `taskset`
// and a container's CPU set narrow, where std::thread::hardware_concurrency() counts every core of
// the machine. At least 1. Thread pools are sized from this.
std::size_t usableCores() noexcept;

}  // namespace orvane
