#pragma once

// Private to the network layer: the asio parts of a queue.
#include <asio.hpp>

#include <thread>

#include "platform/net/SerialQueue.h"

namespace orvane::Net {

struct SerialQueue::Impl {
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> work{asio::make_work_guard(io)};
    std::thread thread;
};

}  // namespace orvane::Net
