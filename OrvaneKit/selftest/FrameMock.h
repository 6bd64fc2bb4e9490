#pragma once

#include "platform/net/HttpTransport.h"

#include <ostream>
#include <string_view>

namespace orvane::selftest {

// A stand-in for the upload service inside the process: it answers only the exact requests an
// upload must make (the creating POST with the token and the file size, then storage PUTs without
// the token) and everything else with 400 and one printed mismatch line. Keeps no state.
class FrameMock final : public Net::HttpTransport {
public:
    static constexpr std::string_view token = "plovera";
    // A reserved name that never resolves, and the review service's own host.
    static constexpr std::string_view uploadHost = "upload.frame-fixture.invalid";
    static constexpr std::string_view viewHost = "next.frame.io";
    static constexpr std::string_view viewURL = "https://next.frame.io/review/fixture";
    static constexpr std::string_view mediaType = "video/quicktime";

    explicit FrameMock(std::ostream& out) : out_(out) {}
    Net::HttpResponse send(const Net::HttpRequest& request, const std::atomic<bool>& cancelled) override;

    // The host of a URL text, without user and port; empty when there is none.
    static std::string hostOf(std::string_view url);

private:
    std::ostream& out_;
};

}  // namespace orvane::selftest
