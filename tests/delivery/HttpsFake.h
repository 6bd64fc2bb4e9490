/*
 * Serves HTTPS on a loopback port for tests. The constructor makes a self-signed certificate,
 * writes it to a CA file for the client under test, and starts a thread that accepts connections
 * and gives each its own thread. Each connection reads one request, records it, asks the handler
 * for a response and writes it back with Connection: close. Recorded requests are shared between
 * connection threads and the test through one mutex. The destructor stops and joins every thread.
 */
#pragma once

// A small HTTPS server on 127.0.0.1 standing in for Frame.io: a certificate made for the test,
// one thread per connection, every request recorded and answered by the test's own function.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/TempFolder.h"

namespace orvane::testing {

// The handler is given this before the body is read, so the body it sees is always empty; the copy
// returned by requests() gets the body once it has arrived.
struct FakeRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
    std::string body;

    std::optional<std::string> header(const std::string& name) const {
        for (const auto& [n, v] : headers)
            if (n == name) return v;
        return std::nullopt;
    }
};

struct FakeResponse {
    int status = 200;
    std::string body{};
    std::vector<std::pair<std::string, std::string>> headers{};
    // Read nothing more and answer nothing until the fake is torn down.
    bool stall = false;
};

class HttpsFake {
public:
    using Handler = std::function<FakeResponse(const FakeRequest&)>;

    // Binding port 0 lets the system pick a free port, which is read back into port_ for origin().
    // The accept thread starts last, once the CA file has been written.
    explicit HttpsFake(Handler handler) : handler_(std::move(handler)), ssl_(asio::ssl::context::tls_server) {
        makeCertificate();
        ssl_.use_certificate_chain(asio::buffer(certificatePem_));
        ssl_.use_private_key(asio::buffer(keyPem_), asio::ssl::context::pem);
        acceptor_.open(asio::ip::tcp::v4());
        acceptor_.bind({asio::ip::make_address_v4("127.0.0.1"), 0});
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        caFile_ = folder_ / "ca.pem";
        std::FILE* f = std::fopen(caFile_.c_str(), "w");
        std::fwrite(certificatePem_.data(), 1, certificatePem_.size(), f);
        std::fclose(f);
        acceptThread_ = std::thread([this] { acceptLoop(); });
    }

    // Setting stopping_ first makes the accept loop exit after the waker's connection and makes
    // stalled connections return, so both joins below finish.
    ~HttpsFake() {
        stopping_ = true;
        // Wake the blocking accept with a connection of our own.
        try {
            asio::ip::tcp::socket waker(io_);
            waker.connect({asio::ip::make_address_v4("127.0.0.1"), port_});
        } catch (...) {
        }
        acceptThread_.join();
        for (auto& t : connections_) t.join();
    }

    std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
    const std::filesystem::path& caFile() const { return caFile_; }

    std::vector<FakeRequest> requests() {
        std::lock_guard guard(lock_);
        return requests_;
    }

private:
    void makeCertificate() {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                         std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
            X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        }
        X509_sign(cert, key, EVP_sha256());
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, cert);
        certificatePem_ = drain(bio);
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
        keyPem_ = drain(bio);
        BIO_free(bio);
        X509_free(cert);
        EVP_PKEY_free(key);
    }

    // Copies the memory BIO's contents and then empties it, so the same BIO can be written again
    // for the key.
    static std::string drain(BIO* bio) {
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        std::string out(data, static_cast<std::size_t>(n));
        (void)BIO_reset(bio);
        return out;
    }

    void acceptLoop() {
        while (!stopping_) {
            asio::ip::tcp::socket socket(io_);
            asio::error_code error;
            acceptor_.accept(socket, error);
            // A failed accept, or the destructor's waking connection, goes back to the loop test,
            // where stopping_ ends it.
            if (error || stopping_) continue;
            // connections_ is touched only here and in the destructor after this thread is joined,
            // so it needs no lock.
            connections_.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
        }
    }

    void serve(asio::ip::tcp::socket socket) {
        try {
            asio::ssl::stream<asio::ip::tcp::socket> stream(std::move(socket), ssl_);
            stream.handshake(asio::ssl::stream_base::server);
            asio::streambuf buffer;
            // read_until returns the offset just past the blank line, but the streambuf may
            // already hold body bytes that arrived with the head.
            const std::size_t headEnd = asio::read_until(stream, buffer, "\r\n\r\n");
            std::string all(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
            FakeRequest request;
            const std::string head = all.substr(0, headEnd - 4);
            std::size_t at = head.find("\r\n");
            const std::string line = head.substr(0, at);
            request.method = line.substr(0, line.find(' '));
            // The target is what lies between the first and last space: "PUT /v2/files HTTP/1.1"
            // gives method PUT and target /v2/files.
            request.target = line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
            std::size_t length = 0;
            // at points at the CRLF before each header line; the line runs to the next CRLF or to
            // the end of the head, and lines without a colon are skipped.
            while (at != std::string::npos && at < head.size()) {
                const std::size_t next = head.find("\r\n", at + 2);
                const std::string h = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
                at = next;
                const std::size_t colon = h.find(':');
                if (colon == std::string::npos) continue;
                std::string name = h.substr(0, colon);
                for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                std::string value = h.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                // stoul throws on a value that is not a number, and the catch below then drops the
                // connection without an answer.
                if (name == "content-length") length = std::stoul(value);
                request.headers.emplace_back(name, value);
            }
            std::size_t index = 0;
            {
                std::lock_guard guard(lock_);
                requests_.push_back(request);
                // Recorded before the handler runs, so a stalled request still shows up in
                // requests().
                index = requests_.size() - 1;
            }
            FakeResponse response = handler_(request);
            if (response.stall) {
                while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return;
            }
            std::string body = all.substr(headEnd);
            // Without a Content-Length, length stays 0 and the body is only what arrived with the
            // head.
            if (body.size() < length) {
                std::string rest(length - body.size(), '\0');
                asio::read(stream, asio::buffer(rest));
                body += rest;
            }
            {
                std::lock_guard guard(lock_);
                requests_[index].body = body;
            }
            // The answer always carries its own Content-Length and Connection: close ahead of any
            // handler headers, and the reason phrase is always Fake.
            std::string answer = "HTTP/1.1 " + std::to_string(response.status) + " Fake\r\nContent-Length: " +
                                 std::to_string(response.body.size()) + "\r\nConnection: close\r\n";
            for (const auto& [n, v] : response.headers) answer += n + ": " + v + "\r\n";
            answer += "\r\n" + response.body;
            asio::write(stream, asio::buffer(answer));
            asio::error_code ignored;
            stream.shutdown(ignored);
        } catch (...) {
        }
    }

    Handler handler_;
    TempFolder folder_;
    asio::io_context io_;
    asio::ssl::context ssl_;
    asio::ip::tcp::acceptor acceptor_{io_};
    std::uint16_t port_ = 0;
    std::filesystem::path caFile_;
    std::string certificatePem_;
    std::string keyPem_;
    // Read by the accept thread and by every connection thread while the destructor writes it.
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    std::vector<std::thread> connections_;
    std::mutex lock_;
    std::vector<FakeRequest> requests_;
};

}  // namespace orvane::testing
