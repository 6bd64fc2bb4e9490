#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane::Net {

// One address of one interface, in the order the system lists them.
struct InterfaceAddress {
    std::string name;
    bool up = false;
    bool loopback = false;
    bool pointToPoint = false;
    // Dotted decimal; absent for an address of another family or none.
    std::optional<std::string> ipv4{};

    friend bool operator==(const InterfaceAddress&, const InterfaceAddress&) = default;
};

// The interface list of the system (getifaddrs); nothing when it cannot be read.
std::optional<std::vector<InterfaceAddress>> interfaceAddresses();

// The interface of the IPv4 default route in a routing table in the form of /proc/net/route;
// nothing when there is none.
std::optional<std::string> defaultRouteInterface(const std::filesystem::path& routeTable = "/proc/net/route");

}  // namespace orvane::Net
