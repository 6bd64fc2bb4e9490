/*
 * Takes and releases logind sleep holds over D-Bus. begin connects and sends Manager.Inhibit with
 * "idle:sleep", a fixed application name, the caller's reason and mode "block". The file
 * descriptor in the reply becomes the token, and end closes it.
 */
#include "platform/dbus/LogindInhibitor.h"

#include "platform/core/Error.h"
#include "platform/dbus/SystemBus.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace orvane {

LogindInhibitor::LogindInhibitor(std::optional<std::string> busAddress) : busAddress_(std::move(busAddress)) {}

SleepInhibitor::Token LogindInhibitor::begin(const std::string& reason) {
    SystemBus::Bus bus = SystemBus::connect(busAddress_);
    sd_bus_message* raw = nullptr;
    SystemBus::check(sd_bus_message_new_method_call(bus.get(), &raw, "org.freedesktop.login1", "/org/freedesktop/login1",
                                                    "org.freedesktop.login1.Manager", "Inhibit"),
                     "Building the sleep inhibitor request");
    SystemBus::Message request(raw);
    SystemBus::check(sd_bus_message_append(request.get(), "ssss", "idle:sleep", "Orvane", reason.c_str(), "block"),
                     "Building the sleep inhibitor request");
    SystemBus::Message reply = SystemBus::call(bus.get(), request.get(), std::chrono::seconds(10));
    int fd = -1;
    SystemBus::check(sd_bus_message_read(reply.get(), "h", &fd), "Reading the sleep inhibitor");
    // The descriptor belongs to the reply; the hold lasts as long as our own copy stays open.
    const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (held < 0) throw Error::posix(errno);
    // The bus connection and the reply are released on return; the hold lives on in the duplicated
    // descriptor.
    return held;
}

void LogindInhibitor::end(Token token) noexcept {
    // Negative tokens are ignored, so ending an invalid token does nothing.
    if (token >= 0) ::close(static_cast<int>(token));
}

}  // namespace orvane
