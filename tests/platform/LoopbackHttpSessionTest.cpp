#include "platform/core/Error.h"
#include "platform/net/LoopbackHttpSession.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::Net {
namespace {

// A one-thread HTTP peer on 127.0.0.1: records each request as it came and answers with `reply`
// (or never, when `silent`), closing each connection.
class Peer {
public:
    // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back into
    // port_.
    explicit Peer(std::string reply, bool silent = false) : reply_(std::move(reply)), silent_(silent) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("cannot listen");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // shutdown wakes the accept4 blocked in serve, which then fails, so the join returns.
    ~Peer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Returns a copy taken under the lock, so the caller never reads the vector while serve
    // appends.
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // Serves one connection at a time. It reads until the blank line ending the head, plus
    // Content-Length bytes of body if that header is present: with the head ending at index h and
    // "Content-Length: 14", it needs h + 4 + 14 bytes. The 16 skips "Content-Length: ", and stoul
    // stops at the following \r.
    void serve() {
        for (;;) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) return;
            std::string request;
            char buffer[4096];
            for (;;) {
                const auto head = request.find("\r\n\r\n");
                if (head != std::string::npos) {
                    const auto length = request.find("Content-Length: ");
                    const std::size_t body = length == std::string::npos ? 0 : std::stoul(request.substr(length + 16));
                    if (request.size() >= head + 4 + body) break;
                }
                const ssize_t n = ::read(connection, buffer, sizeof buffer);
                // If the client closes or a read fails, whatever arrived is recorded as the
                // request.
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            // The silent peer keeps reading until the client drops the connection, so only the
            // client's timeout can end the exchange.
            if (silent_) {
                // Holds the connection without a word until the client gives up.
                while (::read(connection, buffer, sizeof buffer) > 0) {
                }
            } else {
                (void)::write(connection, reply_.data(), reply_.size());
            }
            ::close(connection);
        }
    }

    std::string reply_;
    bool silent_;
    int listener_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// A 404 comes back as a status with its body, not as an Error, and the second request shows a body
// is sent as a POST with a JSON content type.
TEST(LoopbackHttpSession, SendsTheRangeAndTheNoteAsGivenAndReturnsEveryStatus) {
    Peer peer("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nConnection: close\r\n\r\nnope");
    LoopbackHttpSession session;
    const auto got = session.request(peer.url("/token/media/1"), std::nullopt, std::string("bytes=2-12"));
    EXPECT_EQ(got.status, 404);
    EXPECT_EQ(got.body, "nope");
    const auto posted = session.request(peer.url("/token/note"), std::string(R"({"second":1.5})"));
    EXPECT_EQ(posted.status, 404);

    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].starts_with("GET /token/media/1 HTTP/1.1\r\n"));
    EXPECT_NE(requests[0].find("\r\nRange: bytes=2-12\r\n"), std::string::npos);
    EXPECT_EQ(requests[0].find("Cookie"), std::string::npos);
    EXPECT_TRUE(requests[1].starts_with("POST /token/note HTTP/1.1\r\n"));
    EXPECT_NE(requests[1].find("\r\nContent-Type: application/json\r\n"), std::string::npos);
    EXPECT_TRUE(requests[1].ends_with("\r\n\r\n{\"second\":1.5}"));
}

TEST(LoopbackHttpSession, ASilentServerTimesOut) {
    Peer peer("", true);
    // A one-second limit keeps the test short; the request must throw, not hang.
    LoopbackHttpSession session(std::chrono::seconds(1));
    EXPECT_THROW(session.request(peer.url("/token/")), Error);
}

TEST(LoopbackHttpSession, RefusesOtherHostsAndAClosedSession) {
    Peer peer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    LoopbackHttpSession session;
    for (const std::string url : {"http://127.0.0.10/", "http://example.com/", "https://127.0.0.1/", "file:///etc/passwd",
                                  "http://127.0.0.1@example.com/",
                                  "http://127.0.0.1:80@example.com/"})
        EXPECT_THROW(session.request(url), Error) << url;
    EXPECT_EQ(session.request(peer.url("/")).status, 200);
    session.close();
    EXPECT_FALSE(session.isOpen());
    EXPECT_THROW(session.request(peer.url("/")), Error);
    // Only the single allowed request reached the peer; the refused URLs and the request after
    // close never connected.
    EXPECT_EQ(peer.requests().size(), 1u);
}

}  // namespace
}  // namespace orvane::Net
