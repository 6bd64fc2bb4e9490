#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::Net {

struct HttpRequest {
    std::string method;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers{};
    // The body: these bytes, or the content of `bodyFile` when set.
    std::string body{};
    std::optional<std::filesystem::path> bodyFile{};
    // The request fails when no byte moves either way for this long.
    std::chrono::seconds idleTimeout{60};
};

struct HttpResponse {
    // 0 when the answer was not HTTP.
    int status = 0;
    std::string body{};
};

// Sends one request and waits for its answer. Throws orvane::Error for a transport failure and
// orvane::Cancelled when `cancelled` turns true, which also aborts a request in flight.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual HttpResponse send(const HttpRequest& request, const std::atomic<bool>& cancelled) = 0;
};

}  // namespace orvane::Net
