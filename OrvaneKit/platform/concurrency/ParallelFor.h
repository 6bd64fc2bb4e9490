#pragma once

#include <cstddef>
#include <functional>

namespace orvane {

// body(i) for every i below `count`, on up to `workers` threads counting the caller, which runs
// index 0 itself; the others are taken in order by whichever thread is free. Returns once every
// started body has returned. The first exception stops the handing out of indices and is rethrown
// here after the others are done.
void parallelFor(std::size_t count, std::size_t workers, const std::function<void(std::size_t)>& body);

}  // namespace orvane
