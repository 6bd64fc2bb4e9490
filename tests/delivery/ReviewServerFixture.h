/*
 * Test helpers for the review server. RawClient speaks TCP directly, so tests can send exact or
 * broken bytes and watch how the server answers or closes. parseAnswer splits a raw HTTP answer
 * into parts. ReviewServer starts a DirectorReview on loopback, waits for its address and records
 * every note posted to it. Its get and exchange methods open a new RawClient for each request and
 * read until the server closes.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "delivery/DirectorReview.h"
#include "support/TempFolder.h"

namespace orvane::testing {

// A plain TCP client for talking to the server byte by byte.
class RawClient {
public:
    // `from`: the local address to connect from (any loopback address reaches a server on 127.0.0.1).
    explicit RawClient(std::uint16_t port, const char* address = "127.0.0.1", const char* from = nullptr) {
        // Nothing is thrown on failure; connected() and connectError() report whether connect
        // worked and its errno.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Binding before connect fixes the source address, so the server sees the connection
        // coming from that address.
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &local.sin_addr);
            ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &to.sin_addr);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        if (!connected_) error_ = errno;
    }
    ~RawClient() { close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const noexcept { return connected_; }
    int connectError() const noexcept { return error_; }

    bool send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // Loops over partial sends; MSG_NOSIGNAL turns a write to a closed peer into a failed
            // return instead of a SIGPIPE.
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads until the server closes (or `limit` passes, or `maxBytes` arrived). `closed` says
    // whether the server closed the connection.
    std::string readAll(std::chrono::milliseconds limit = std::chrono::milliseconds(5000), bool* closed = nullptr,
                        std::size_t maxBytes = SIZE_MAX) {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + limit;
        bool sawEnd = false;
        // Each poll waits only for the time left, so the whole read stays within limit; a timeout
        // or poll error stops without marking the end.
        while (out.size() < maxBytes) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buffer[65536];
            // recv asks for at most the bytes still allowed, so out never grows past maxBytes; 0
            // means the peer closed, and an error counts as an end too.
            const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, maxBytes - out.size()), 0);
            if (n <= 0) {
                sawEnd = true;
                break;
            }
            out.append(buffer, static_cast<std::size_t>(n));
        }
        if (closed) *closed = sawEnd;
        return out;
    }

    // True when the server has closed the connection within `limit`, without sending anything.
    bool closedSilently(std::chrono::milliseconds limit) {
        bool closed = false;
        const std::string got = readAll(limit, &closed);
        // Data followed by a close, or silence without a close, both give false.
        return closed && got.empty();
    }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd() const noexcept { return fd_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    int error_ = 0;
};

// An answer split into its status line, header lines and body.
struct Answer {
    std::string status;
    std::vector<std::string> headers;
    std::string body;

    // Matches a case-sensitive name followed by ": " at the start of a line; a missing header
    // gives an empty string, the same as an empty value.
    std::string header(const std::string& name) const {
        for (const auto& line : headers)
            if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
        return {};
    }
};

inline Answer parseAnswer(const std::string& raw) {
    Answer answer;
    // Without a blank line the whole text is head, and the body stays empty.
    const std::size_t blank = raw.find("\r\n\r\n");
    const std::string head = raw.substr(0, blank);
    if (blank != std::string::npos) answer.body = raw.substr(blank + 4);
    std::size_t at = 0;
    bool first = true;
    // The last line ends at head.size(), after which at moves two past the end and the loop stops;
    // an empty head still yields one empty status line.
    while (at <= head.size()) {
        const std::size_t end = std::min(head.find("\r\n", at), head.size());
        const std::string line = head.substr(at, end - at);
        // Drops the 9 characters of "HTTP/1.1 ", so "HTTP/1.1 404 Not Found" gives "404 Not
        // Found".
        if (first) answer.status = line.size() > 9 ? line.substr(9) : line;
        else answer.headers.push_back(line);
        first = false;
        at = end + 2;
    }
    return answer;
}

// A review server on 127.0.0.1 with a preview folder and a recorder of posted notes.
struct ReviewServer {
    TempFolder previews;
    std::vector<DirectorReview::Item> items;
    std::unique_ptr<DirectorReview> review;
    std::string url;
    std::uint16_t port = 0;
    std::mutex lock;
    std::vector<DirectorReview::Feedback> notes;
    // The feedback callback reads this under lock.
    bool accept = true;
    // How long the controller takes to decide a note.
    std::atomic<int> decisionMilliseconds{0};
    // Counts notes whose decision has returned after the delay, while notes holds them from the
    // moment they arrive.
    std::atomic<int> decided{0};

    explicit ReviewServer(std::vector<DirectorReview::Item> offered, DirectorReview::Options options = {})
        : items(std::move(offered)) {
        review = std::make_unique<DirectorReview>(options);
        // Shared with the callback, which may outlive this constructor.
        auto ready = std::make_shared<std::promise<std::variant<Url, Error>>>();
        // Lets only the first state report set the promise; a second set_value would throw, so
        // later reports are dropped.
        auto reported = std::make_shared<std::atomic<bool>>(false);
        auto readyFuture = ready->get_future();
        review->start({.items = items,
                       .address = "127.0.0.1",
                       .directory = previews.path(),
                       .feedback =
                           [this](const DirectorReview::Feedback& note) {
                               {
                                   std::lock_guard guard(lock);
                                   notes.push_back(note);
                               }
                               // The delay runs outside lock, so posted() still works while a note
                               // is being decided.
                               std::this_thread::sleep_for(std::chrono::milliseconds(decisionMilliseconds.load()));
                               ++decided;
                               std::lock_guard guard(lock);
                               return accept;
                           },
                       .state =
                           [ready, reported](std::variant<Url, Error> state) {
                               if (reported->exchange(true)) return;
                               ready->set_value(std::move(state));
                           }});
        // On a timeout or an Error state, url stays empty and port stays 0.
        if (readyFuture.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the server never became ready";
            return;
        }
        auto state = readyFuture.get();
        if (auto* u = std::get_if<Url>(&state)) {
            url = u->text;
            const std::size_t colon = url.find(':', 7);
            port = static_cast<std::uint16_t>(std::stoi(url.substr(colon + 1)));
        }
    }

    // The server goes first: a note still being decided uses the members below.
    ~ReviewServer() { review.reset(); }
    // The callbacks given to start capture this, so the object cannot be copied.
    ReviewServer(const ReviewServer&) = delete;
    ReviewServer& operator=(const ReviewServer&) = delete;

    std::string prefix() const { return "/" + review->token() + "/"; }

    // One request over a fresh connection; the whole answer up to the server's close.
    std::string exchange(const std::string& request, bool* closed = nullptr) {
        RawClient client(port);
        client.send(request);
        return client.readAll(std::chrono::milliseconds(5000), closed);
    }

    std::string get(const std::string& target, const std::string& extraHeaders = "") {
        // Each header in extraHeaders must end with \r\n; the final \r\n ends the head.
        return exchange("GET " + target + " HTTP/1.1\r\nHost: x\r\n" + extraHeaders + "\r\n");
    }

    std::vector<DirectorReview::Feedback> posted() {
        std::lock_guard guard(lock);
        return notes;
    }
};

}  // namespace orvane::testing
