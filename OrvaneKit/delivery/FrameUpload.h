#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Uuid.h"
#include "platform/net/HttpTransport.h"

namespace orvane::FrameUpload {

// One part of the upload plan: `size` bytes PUT to `url`.
struct Part {
    std::int64_t size = 0;
    std::string url;
};

struct Asset {
    std::vector<Part> upload_urls;
    std::string media_type;
    std::optional<std::string> view_url{};
};

struct Envelope {
    Asset data;
};

// The reply to the creating request. Unknown keys are ignored; a missing key or a wrong type
// throws orvane::Error (domain "Orvane.JSON").
Envelope decodeEnvelope(std::string_view json);

// Checks a plan against the daily's size before anything is sent: at least one part, each an
// https URL of 1 byte or more within what is left of the file, the sizes adding up to the file
// exactly, and a media type that fits in a header. Throws the user's error otherwise.
void checkPlan(const Asset& asset, std::int64_t fileSize);

// The API origin the request path is appended to.
inline constexpr std::string_view defaultEndpoint = "https://api.frame.io";

struct UploadParams {
    std::filesystem::path file;
    // The file name to create in Frame.io.
    std::string name;
    Uuid account;
    Uuid folder;
    // The user's access token: sent only in the creating request, never stored or shown.
    std::string token;
    Net::HttpTransport& transport;
    const std::atomic<bool>& cancelled;
    std::string endpoint = std::string(defaultEndpoint);
    // Where part files are made; absent: the system's temporary folder.
    std::optional<std::filesystem::path> temporaryFolder{};
    // A request fails when nothing moves for this long.
    std::chrono::seconds idleTimeout{60};
};

// Creates the file in the folder as a local upload, checks the plan that comes back, then PUTs
// the file part by part in plan order. Returns the asset's view URL, when the reply had one.
// Throws orvane::Error (messages made by Error::failure, file-system, transport and
// decoding errors) and orvane::Cancelled. Nothing is retried.
std::optional<std::string> upload(const UploadParams& params);

}  // namespace orvane::FrameUpload
