/*
 * An in-process HTTP transport that answers upload requests by their shape alone. send recovers a
 * POST's body, possibly from its file, then tries the creating POST via negotiatedSize. Next it
 * tries the storage PUT via hostOf and header. Any other request is printed as one line on the
 * stream and refused. The cancellation flag is never read.
 */
#include "selftest/FrameMock.h"

#include "platform/core/Json.h"
#include "platform/fs/FileContents.h"

#include <algorithm>
#include <optional>
#include <string>

namespace orvane::selftest {

namespace {

// Header names match without regard to case, as HTTP has them.
std::optional<std::string> header(const Net::HttpRequest& request, std::string_view name) {
    // The first header with a matching name wins; later duplicates are ignored.
    for (const auto& [key, value] : request.headers)
        if (std::ranges::equal(key, name, [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); }))
            return value;
    return std::nullopt;
}

// The POST's file size when the request is exactly the creating request.
std::optional<std::int64_t> negotiatedSize(const Net::HttpRequest& request, const std::string& body) {
    // The whole value must equal "Bearer " plus the token, case included; a missing header
    // compares unequal.
    if (header(request, "Authorization") != "Bearer " + std::string(FrameMock::token)) return std::nullopt;
    try {
        const Json::Value root = Json::parse(body, "upload request");
        if (!root.is_object()) return std::nullopt;
        // Every top-level member must itself be an object, so {"data":{...},"x":1} is rejected
        // too.
        for (const auto& [key, member] : root.items())
            if (!member.is_object()) return std::nullopt;
        const auto data = root.find("data");
        if (data == root.end()) return std::nullopt;
        const auto size = data->find("file_size");
        // file_size must be a JSON integer; 1.5 or "100" give nothing, and any parse error lands
        // in the catch below.
        if (size == data->end() || !size->is_number_integer()) return std::nullopt;
        return size->get<std::int64_t>();
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

std::string FrameMock::hostOf(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return {};
    std::string_view rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    if (!rest.starts_with('[')) rest = rest.substr(0, rest.find(':'));
    return std::string(rest);
}

Net::HttpResponse FrameMock::send(const Net::HttpRequest& request, const std::atomic<bool>&) {
    // Only a POST's body is read; a file body counts too.
    std::string body = request.body;
    if (body.empty() && request.bodyFile && request.method == "POST") body = FileSystem::readContents(*request.bodyFile);

    if (request.method == "POST") {
        if (const auto n = negotiatedSize(request, body)) {
            const std::string first = "https://" + std::string(uploadHost) + "/1";
            const std::string second = "https://" + std::string(uploadHost) + "/2";
            // Two parts: n/2 bytes, then the rest, so 1001 bytes give 500 and 501.
            Json::Value answer = {{"data",
                                   {{"upload_urls", Json::Value::array({{{"size", *n / 2}, {"url", first}},
                                                                        {{"size", *n - *n / 2}, {"url", second}}})},
                                    {"media_type", std::string(mediaType)},
                                    {"view_url", std::string(viewURL)}}}};
            return {.status = 201, .body = Json::dump(answer)};
        }
    }
    // A storage PUT must reach the upload host without the token, with the private ACL and the
    // exact media type; its body is not inspected.
    if (request.method == "PUT" && hostOf(request.url) == uploadHost && !header(request, "Authorization") &&
        header(request, "x-amz-acl") == "private" && header(request, "Content-Type") == mediaType)
        return {.status = 200, .body = {}};

    // A POST reports the body it was judged on, file included; other methods report only the
    // inline body.
    const std::string bodySize = request.method == "POST" ? std::to_string(body.size()) : std::to_string(request.body.size());
    const std::string line = "Frame.io fixture mismatch \u00B7 " + request.method + " " + hostOf(request.url) + " \u00B7 body " +
                             bodySize + " bytes \u00B7 MIME " + header(request, "Content-Type").value_or("") +
                             " \u00B7 ACL " + header(request, "x-amz-acl").value_or("") + "\n";
    out_.write(line.data(), static_cast<std::streamsize>(line.size()));
    out_.flush();
    return {.status = 400, .body = {}};
}

}  // namespace orvane::selftest
