#pragma once

#include <filesystem>
#include <optional>

#include "platform/net/HttpTransport.h"

namespace orvane::Net {

// HTTP over libcurl: HTTPS only, certificates verified, redirects never followed (a 3xx is
// handed back as it came), nothing cached or logged.
class CurlHttpTransport final : public HttpTransport {
public:
    struct Options {
        // Extra certificate authorities to trust, as a PEM file (a test's own certificate).
        std::optional<std::filesystem::path> caFile{};
    };
    CurlHttpTransport();
    explicit CurlHttpTransport(Options options);

    HttpResponse send(const HttpRequest& request, const std::atomic<bool>& cancelled) override;

private:
    Options options_;
};

}  // namespace orvane::Net
