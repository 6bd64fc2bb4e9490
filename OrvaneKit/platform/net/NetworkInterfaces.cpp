/*
 * Reads the system's network state for callers: every interface address getifaddrs lists, with its
 * flags and any IPv4 address, and the interface of the lowest-metric default route in a Linux
 * route table file.
 */
#include "platform/net/NetworkInterfaces.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>

namespace orvane::Net {

std::optional<std::vector<InterfaceAddress>> interfaceAddresses() {
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    std::vector<InterfaceAddress> out;
    for (const struct ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An entry without a name is skipped.
        if (!entry->ifa_name) continue;
        InterfaceAddress item;
        item.name = entry->ifa_name;
        item.up = (entry->ifa_flags & IFF_UP) != 0;
        item.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        item.pointToPoint = (entry->ifa_flags & IFF_POINTOPOINT) != 0;
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET) {
            char host[NI_MAXHOST] = {};
            // Only AF_INET reaches here, so the address length is that of sockaddr_in.
            if (::getnameinfo(entry->ifa_addr, sizeof(struct sockaddr_in), host, sizeof host, nullptr, 0,
                              NI_NUMERICHOST) == 0)
                item.ipv4 = std::string(host);
        }
        out.push_back(std::move(item));
    }
    ::freeifaddrs(list);
    return out;
}

std::optional<std::string> defaultRouteInterface(const std::filesystem::path& routeTable) {
    std::ifstream in(routeTable);
    if (!in) return std::nullopt;
    std::string line;
    // Skipped because the first line holds column titles.
    std::getline(in, line);  // column titles
    std::optional<std::string> best;
    unsigned long bestMetric = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refcnt, use, metric, mask;
        // Lines with fewer than eight fields are skipped.
        if (!(fields >> name >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
        unsigned long flagBits = 0, metricValue = 0;
        try {
            // Flags are hex, e.g. "0003" gives 3, whose lowest bit marks the route as up.
            flagBits = std::stoul(flags, nullptr, 16);
            metricValue = std::stoul(metric, nullptr, 10);
        } catch (...) {
            continue;
        }
        constexpr unsigned long routeUp = 0x1;
        // A destination and mask of all zeros is the default route.
        if (destination != "00000000" || mask != "00000000" || !(flagBits & routeUp)) continue;
        // The lowest metric wins; on a tie the route listed first is kept.
        if (!best || metricValue < bestMetric) {
            best = name;
            bestMetric = metricValue;
        }
    }
    return best;
}

}  // namespace orvane::Net
