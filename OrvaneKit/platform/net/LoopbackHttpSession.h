#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/HttpTransport.h"

namespace orvane::Net {

// Plain HTTP to a server on this machine's loopback address, as a phone on the set would talk to
// the director review: one connection handle reused for every request, no cookies, nothing
// cached, redirects never followed. For one thread at a time.
class LoopbackHttpSession {
public:
    explicit LoopbackHttpSession(std::chrono::seconds timeout = std::chrono::seconds(8));
    ~LoopbackHttpSession();
    LoopbackHttpSession(const LoopbackHttpSession&) = delete;
    LoopbackHttpSession& operator=(const LoopbackHttpSession&) = delete;

    // A GET, or a POST of `json` as "application/json"; `range` goes out unchanged as the "Range"
    // header. Any answer is returned with its status (0 when it was not HTTP). Throws orvane::Error
    // for a URL that is not http on 127.0.0.1, a transport failure, no answer within the time-out,
    // or a closed session.
    HttpResponse request(const std::string& url, const std::optional<std::string>& json = std::nullopt,
                         const std::optional<std::string>& range = std::nullopt);

    // Ends the session: its connection closes and every later request throws.
    void close() noexcept;
    bool isOpen() const noexcept;

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::chrono::seconds timeout_;
};

}  // namespace orvane::Net
