/*
 * Connects to a D-Bus bus and turns sd-bus failures into orvane::Error. connect opens the system
 * bus or a given address, and check turns negative sd-bus results into errors. call sends a
 * request and waits, using the D-Bus error name and message from a failed reply when there is one.
 * sd-bus reports failures as negative errno values, which are negated into the error code.
 */
#include "platform/dbus/SystemBus.h"

#include "platform/core/Error.h"

#include <fmt/format.h>

#include <cstring>

namespace orvane::SystemBus {

namespace {

constexpr const char* kDomain = "org.freedesktop.DBus";

// This relies on the GNU strerror_r, which returns a char pointer, not always buffer, that is
// copied into the string.
std::string errnoText(int errnum) {
    char buffer[256];
    return strerror_r(errnum, buffer, sizeof buffer);
}

}  // namespace

Bus connect(const std::optional<std::string>& address) {
    sd_bus* raw = nullptr;
    int r;
    if (!address) {
        r = sd_bus_open_system(&raw);
    } else {
        // For an explicit address the bus is built step by step and marked as a bus client, and
        // each step runs only if the one before it succeeded.
        r = sd_bus_new(&raw);
        if (r >= 0) r = sd_bus_set_address(raw, address->c_str());
        if (r >= 0) r = sd_bus_set_bus_client(raw, 1);
        if (r >= 0) r = sd_bus_start(raw);
    }
    // raw is wrapped before the error test, so a partly set up bus is still released when connect
    // throws.
    Bus bus(raw);
    if (r < 0) {
        throw Error(kDomain, -r, fmt::format("The system message bus is not available ({}).", errnoText(-r)), address,
                    -r);
    }
    return bus;
}

void check(int result, const char* what) {
    if (result < 0) throw Error(kDomain, -result, fmt::format("{} failed ({}).", what, errnoText(-result)), std::nullopt, -result);
}

Message call(sd_bus* bus, sd_bus_message* request, std::chrono::milliseconds timeout) {
    sd_bus_error error{};  // the same as SD_BUS_ERROR_NULL, without a C compound literal
    sd_bus_message* reply = nullptr;
    // sd-bus takes its timeout in microseconds, hence the factor of 1000 on the milliseconds.
    const int r = sd_bus_call(bus, request, static_cast<uint64_t>(timeout.count()) * 1000, &error, &reply);
    // reply is owned before the error branch, so it is released on both paths.
    Message owned(reply);
    if (r < 0) {
        // The name of an error reply, for example org.freedesktop.DBus.Error.AccessDenied, becomes
        // the domain; a local failure with no error set falls back to kDomain and a message naming
        // interface.member.
        const std::string domain = sd_bus_error_is_set(&error) && error.name ? error.name : kDomain;
        std::string message = error.message && *error.message
                                  ? std::string(error.message)
                                  : fmt::format("{}.{} failed ({}).", sd_bus_message_get_interface(request)
                                                                          ? sd_bus_message_get_interface(request)
                                                                          : "",
                                                sd_bus_message_get_member(request) ? sd_bus_message_get_member(request) : "",
                                                errnoText(-r));
        // The error is freed before the throw because its text has already been copied into domain
        // and message.
        sd_bus_error_free(&error);
        throw Error(domain, -r, std::move(message), std::nullopt, -r);
    }
    sd_bus_error_free(&error);
    return owned;
}

}  // namespace orvane::SystemBus
