/*
 * Sends one HTTPS request per call through a fresh libcurl handle and returns its status and body.
 * Before anything goes out, the method, URL and headers are checked for control characters, so
 * none can end a line early. A Transfer record is shared with the callbacks: collect gathers the
 * response up to a size limit, supply streams a body file, and progress watches for cancellation
 * and for a stall. After the transfer, send reads the abort reason from that record to throw
 * Cancelled, a time-out or a general transport error.
 */
#include "platform/net/CurlHttpTransport.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>

#include "platform/core/Error.h"

namespace orvane::Net {

namespace {

// A response over 4 MiB fails the whole request.
constexpr std::size_t maxResponseBytes = 4 * 1024 * 1024;

struct Transfer {
    const std::atomic<bool>* cancelled = nullptr;
    std::chrono::steady_clock::duration idleLimit{};
    // Total bytes moved both ways at the last progress call; -1 guarantees the first call counts
    // as movement and starts the idle clock.
    curl_off_t lastMoved = -1;
    std::chrono::steady_clock::time_point lastMovedAt = std::chrono::steady_clock::now();
    bool idle = false;
    int bodyFd = -1;
    std::string response;
    bool responseTooLong = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // Returning fewer bytes than curl delivered makes curl abort the transfer with a write error.
    if (transfer.response.size() + n > maxResponseBytes) {
        transfer.responseTooLong = true;
        return 0;
    }
    transfer.response.append(data, n);
    return n;
}

std::size_t supply(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    for (;;) {
        const ssize_t n = ::read(transfer.bodyFd, buffer, size * count);
        // A read of 0 at end of file tells curl the body is complete.
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return CURL_READFUNC_ABORT;
    }
}

int progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    // Also called about once a second while nothing moves, so a stalled request is cancellable.
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.cancelled->load()) return 1;
    const auto now = std::chrono::steady_clock::now();
    // Sent and received bytes are summed, so traffic in either direction resets the idle clock.
    // With a 60 s limit, a total stuck at 1000 for 60 s sets `idle` and aborts.
    if (received + sent != transfer.lastMoved) {
        transfer.lastMoved = received + sent;
        transfer.lastMovedAt = now;
    } else if (now - transfer.lastMovedAt >= transfer.idleLimit) {
        transfer.idle = true;
        return 1;
    }
    return 0;
}

bool holdsControlCharacters(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab is allowed, since it is legal inside header values; CR, LF, other C0 bytes and DEL
        // are not.
        if ((byte < 0x20 && c != '\t') || byte == 0x7F) return true;
    }
    return false;
}

Error transportError(CURLcode code) {
    return Error("Orvane.Network", static_cast<int>(code),
                 std::string("The request could not be completed: ") + curl_easy_strerror(code) + ".");
}

struct CurlDeleter {
    void operator()(CURL* curl) const noexcept { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

CurlHttpTransport::CurlHttpTransport() : CurlHttpTransport(Options{}) {}

CurlHttpTransport::CurlHttpTransport(Options options) : options_(std::move(options)) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpResponse CurlHttpTransport::send(const HttpRequest& request, const std::atomic<bool>& cancelled) {
    // Checked once before any work, so an already cancelled request never opens a connection.
    if (cancelled.load()) throw Cancelled();
    // No header splitting: a value that would end its line early never reaches the wire.
    if (holdsControlCharacters(request.method) || holdsControlCharacters(request.url))
        throw Error("Orvane.Network", CURLE_URL_MALFORMAT, "The request could not be completed: bad URL.");
    // A colon in a name would move the split between name and value, so such names are refused.
    for (const auto& [name, value] : request.headers)
        if (holdsControlCharacters(name) || holdsControlCharacters(value) || name.find(':') != std::string::npos)
            throw Error("Orvane.Network", CURLE_BAD_FUNCTION_ARGUMENT,
                        "The request could not be completed: a header holds characters that cannot be sent.");

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) throw transportError(CURLE_FAILED_INIT);
    CURL* h = curl.get();
    Transfer transfer;
    transfer.cancelled = &cancelled;
    transfer.idleLimit = request.idleTimeout;
    FdCloser body;

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // Only HTTPS is allowed, for redirects as well, although redirects are never followed.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its timeouts, which matters when requests run on
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options_.caFile) curl_easy_setopt(h, CURLOPT_CAINFO, options_.caFile->c_str());
    // An idle limit (see progress), not a cap on the whole transfer: a large part on a slow line
    // may take long.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.idleTimeout.count()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

    curl_slist* raw = nullptr;
    // curl_slist_append copies each string, so the temporary built here may go at once.
    for (const auto& [name, value] : request.headers) raw = curl_slist_append(raw, (name + ": " + value).c_str());
    // No "Expect: 100-continue" pause before large bodies.
    raw = curl_slist_append(raw, "Expect:");
    // The list must stay alive until curl_easy_perform returns; the unique_ptr holds it until send
    // ends.
    std::unique_ptr<curl_slist, ListDeleter> headers(raw);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    if (request.bodyFile) {
        // open is retried when a signal interrupts it; any other failure throws a POSIX error
        // naming the file.
        do {
            body.fd = ::open(request.bodyFile->c_str(), O_RDONLY | O_CLOEXEC);
        } while (body.fd < 0 && errno == EINTR);
        if (body.fd < 0) throw Error::posix(errno, request.bodyFile->string());
        struct stat info {};
        if (::fstat(body.fd, &info) != 0) throw Error::posix(errno, request.bodyFile->string());
        transfer.bodyFd = body.fd;
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, &supply);
        curl_easy_setopt(h, CURLOPT_READDATA, &transfer);
        // The size comes from fstat so curl can send a Content-Length instead of a chunked body.
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(info.st_size));
        // An upload is a PUT to curl, so any other method is sent as a custom method over the same
        // upload.
        if (request.method != "PUT") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "POST" || !request.body.empty()) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // curl does not copy POSTFIELDS; `request.body` outlives curl_easy_perform, which reads
        // it.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method != "GET") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const CURLcode code = curl_easy_perform(h);
    // Cancellation is tested first, so a request that was cancelled and also stalled reports
    // Cancelled.
    if (code == CURLE_ABORTED_BY_CALLBACK && cancelled.load()) throw Cancelled();
    if (code == CURLE_ABORTED_BY_CALLBACK && transfer.idle) throw transportError(CURLE_OPERATION_TIMEDOUT);
    if (code != CURLE_OK) throw transportError(code);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // A transfer that got no HTTP answer leaves `status` at 0.
    return HttpResponse{static_cast<int>(status), std::move(transfer.response)};
}

}  // namespace orvane::Net
