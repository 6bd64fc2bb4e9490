#include "platform/net/LoopbackHttpSession.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>

#include "platform/core/Error.h"

namespace orvane::Net {

namespace {

constexpr const char* kDomain = "Orvane.Network";
// A body over 64 MiB makes collectBody return short, which curl reports as a write error, thrown
// as orvane::Error.
constexpr std::size_t kMaxResponseBytes = 64 * 1024 * 1024;

std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& response = *static_cast<std::string*>(user);
    const std::size_t n = size * count;
    if (response.size() + n > kMaxResponseBytes) return 0;
    response.append(data, n);
    return n;
}

bool printable(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab is refused here as well, since neither a URL nor a Range value needs it.
        if (byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

struct UrlDeleter {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
using ParsedUrl = std::unique_ptr<CURLU, UrlDeleter>;

std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    // A part the URL lacks, such as a user name, comes back empty, which is what loopbackURL tests
    // for.
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
}

// The URL as curl will use it, only when it is plain http to 127.0.0.1 with no user part.
ParsedUrl loopbackURL(const std::string& text) {
    ParsedUrl url(curl_url());
    // The parsed handle is given to curl through CURLOPT_CURLU, so curl does not parse the text a
    // second time.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return nullptr;
    if (part(url.get(), CURLUPART_SCHEME) != "http" || part(url.get(), CURLUPART_HOST) != "127.0.0.1" ||
        part(url.get(), CURLUPART_USER) || part(url.get(), CURLUPART_PASSWORD))
        return nullptr;
    return url;
}

}  // namespace

struct LoopbackHttpSession::Handle {
    CURL* curl = nullptr;
    ~Handle() {
        if (curl) curl_easy_cleanup(curl);
    }
};

LoopbackHttpSession::LoopbackHttpSession(std::chrono::seconds timeout) : handle_(std::make_unique<Handle>()), timeout_(timeout) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    handle_->curl = curl_easy_init();
    if (!handle_->curl) throw Error(kDomain, CURLE_FAILED_INIT, "The local session could not be opened.");
}

LoopbackHttpSession::~LoopbackHttpSession() = default;

// Destroying the Handle cleans up the curl handle, which closes its connection.
void LoopbackHttpSession::close() noexcept { handle_.reset(); }

bool LoopbackHttpSession::isOpen() const noexcept { return handle_ != nullptr; }

HttpResponse LoopbackHttpSession::request(const std::string& url, const std::optional<std::string>& json,
                                          const std::optional<std::string>& range) {
    if (!handle_) throw Error(kDomain, CURLE_FAILED_INIT, "The local session is closed.");
    const ParsedUrl parsed = printable(url) ? loopbackURL(url) : nullptr;
    if (!parsed)
        throw Error(kDomain, CURLE_URL_MALFORMAT, "The request could not be completed: not a local address.");
    if (range && !printable(*range))
        throw Error(kDomain, CURLE_BAD_FUNCTION_ARGUMENT, "The request could not be completed: a header cannot be sent.");
    CURL* h = handle_->curl;
    // Clears the previous request's options but keeps the open connection, so requests reuse it.
    curl_easy_reset(h);
    std::string body;
    curl_easy_setopt(h, CURLOPT_CURLU, parsed.get());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Proxy environment variables are ignored, so loopback traffic never goes through a proxy.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    // Unlike an idle limit, this bounds the whole request, from connect to last byte.
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(timeout_.count()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collectBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    curl_slist* headers = nullptr;
    if (json) {
        headers = curl_slist_append(headers, "Content-Type: application/json");
        // curl does not copy POSTFIELDS; `json` outlives the perform call that reads it.
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, json->data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json->size()));
    }
    if (range) headers = curl_slist_append(headers, ("Range: " + *range).c_str());
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    const CURLcode code = curl_easy_perform(h);
    // Detached before the list is freed, so the reused handle never points at freed memory.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    // Freed before the failure check, so a throw does not leak the list.
    curl_slist_free_all(headers);
    if (code != CURLE_OK)
        throw Error(kDomain, static_cast<int>(code), std::string("The request could not be completed: ") + curl_easy_strerror(code) + ".");
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return HttpResponse{static_cast<int>(status), std::move(body)};
}

}  // namespace orvane::Net
