#pragma once

#include <functional>

namespace orvane {

// The port through which background work hands results to the UI thread. `post` may be called
// from any thread; the function runs later on the UI thread, in the order posted.
class UiDispatcher {
public:
    virtual ~UiDispatcher() = default;
    virtual void post(std::function<void()> work) = 0;
};

}  // namespace orvane
