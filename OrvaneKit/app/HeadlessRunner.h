#pragma once

#include "platform/concurrency/UiDispatcher.h"

#include <functional>

namespace orvane::app {

// Runs `work` on a worker thread while the calling thread serves a run loop that is the UI
// dispatcher handed to the work. When the work returns its status, or SIGINT, SIGTERM or SIGHUP
// arrives (128 + n), standard output and error are flushed and the process ends with _exit: no
// destructor runs while other threads (catalog queue, review server) may still be working.
// SIGPIPE is ignored so that a closed pipe shows as a write error, not a silent death.
// `onStopSignal`, when given, runs on the calling thread after a stop signal, before the flush:
// it may remove what the work leaves behind, knowing that the work may still be running.
[[noreturn]] void runHeadless(std::function<int(UiDispatcher&)> work, std::function<void()> onStopSignal = {});

// Ignores SIGPIPE and blocks SIGINT, SIGTERM and SIGHUP in the calling thread, so threads started
// after it inherit the mask; returns a descriptor that reads them (-1 when none can be made).
int blockStopSignals(int signalfdFlags);

}  // namespace orvane::app
