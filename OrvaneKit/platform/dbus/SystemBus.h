#pragma once

// Internal to this layer: the sd-bus connection and error handling shared by its services.

#include <systemd/sd-bus.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace orvane::SystemBus {

struct BusUnref {
    void operator()(sd_bus* bus) const noexcept { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* m) const noexcept { sd_bus_message_unref(m); }
};
using Bus = std::unique_ptr<sd_bus, BusUnref>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// The system bus, or the bus at `address`. Throws orvane::Error when it cannot be reached.
Bus connect(const std::optional<std::string>& address);

// Throws orvane::Error for a negative sd-bus result; `what` says which step failed.
void check(int result, const char* what);

// Sends a method call and waits for its reply. A D-Bus error reply becomes an orvane::Error
// with the error's name as domain and the service's own message.
Message call(sd_bus* bus, sd_bus_message* request, std::chrono::milliseconds timeout);

}  // namespace orvane::SystemBus
