/*
 * Puts asio sockets behind the TcpListener and TcpConnection interfaces, all running on a
 * SerialQueue's io_context. create binds on the caller's thread and then posts the first accept.
 * Each accepted socket is wrapped as an AsioConnection and handed to the Accepted callback, and
 * the accept is rearmed, so one accept is outstanding at a time. Connection handlers hold a strong
 * reference, which keeps a connection alive until its pending completions run. Listener handlers
 * hold only a weak one, so dropping the listener ends the loop.
 */
#include "platform/net/TcpSocket.h"

#include <asio.hpp>

#include "platform/net/SerialQueueImpl.h"

namespace orvane::Net {

namespace {

// System-category codes keep their errno through Error::posix; other categories, such as asio's
// misc errors, get the network domain with asio's message and a full stop.
Error socketError(const asio::error_code& error) {
    if (error.category() == asio::system_category()) return Error::posix(error.value());
    return Error("Orvane.Network", error.value(), error.message() + ".");
}

class AsioConnection final : public TcpConnection, public std::enable_shared_from_this<AsioConnection> {
public:
    // The address is read once; if either the endpoint or its text fails, it stays empty rather
    // than half-set.
    explicit AsioConnection(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {
        asio::error_code error;
        const auto peer = socket_.remote_endpoint(error);
        if (!error) remoteAddress_ = peer.address().to_string(error);
        if (error) remoteAddress_.clear();
    }

    const std::string& remoteAddress() const noexcept override { return remoteAddress_; }

    void receive(std::size_t maxBytes, Received done) override {
        // At least one byte, so a request for 0 still waits for data; the shared buffer outlives
        // this call until the handler runs.
        auto buffer = std::make_shared<std::string>(std::max<std::size_t>(maxBytes, 1), '\0');
        socket_.async_read_some(asio::buffer(*buffer), [self = shared_from_this(), buffer, done = std::move(done)](
                                                           const asio::error_code& error, std::size_t n) {
            // Trimmed to the n bytes that arrived, so the caller never sees the zero fill.
            buffer->resize(n);
            if (error == asio::error::eof) return done(std::move(*buffer), true, std::nullopt);
            if (error) return done(std::move(*buffer), false, socketError(error));
            done(std::move(*buffer), false, std::nullopt);
        });
    }

    void send(std::string bytes, std::function<void(std::optional<Error>)> done) override {
        auto buffer = std::make_shared<std::string>(std::move(bytes));
        asio::async_write(socket_, asio::buffer(*buffer),
                          [self = shared_from_this(), buffer, done = std::move(done)](const asio::error_code& error,
                                                                                       std::size_t) {
                              // async_write completes only after every byte is written or on an
                              // error, so the byte count adds nothing.
                              done(error ? std::optional<Error>(socketError(error)) : std::nullopt);
                          });
    }

    void cancel() override {
        asio::error_code ignored;
        // Checking is_open makes a second cancel a no-op; errors from shutdown or close are
        // dropped.
        if (socket_.is_open()) {
            socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
            socket_.close(ignored);
        }
    }

private:
    asio::ip::tcp::socket socket_;
    std::string remoteAddress_;
};

class AsioListener final : public TcpListener, public std::enable_shared_from_this<AsioListener> {
public:
    AsioListener(asio::io_context& io, Accepted accepted, Failed failed)
        : acceptor_(io), backOff_(io), accepted_(std::move(accepted)), failed_(std::move(failed)) {}

    // Only numeric IPv4 is accepted: "::1" or a host name fails here with EADDRNOTAVAIL before any
    // socket exists. Port 0 lets the system choose, and the port is read back afterwards.
    void open(const std::string& address) {
        asio::error_code error;
        const auto ip = asio::ip::make_address_v4(address, error);
        if (error) throw Error::posix(EADDRNOTAVAIL);
        const asio::ip::tcp::endpoint endpoint(ip, 0);
        acceptor_.open(endpoint.protocol(), error);
        if (!error) acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
        if (!error) acceptor_.bind(endpoint, error);
        if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
        if (error) throw socketError(error);
        port_ = acceptor_.local_endpoint().port();
    }

    void accept() {
        acceptor_.async_accept([weak = weak_from_this()](const asio::error_code& error, asio::ip::tcp::socket socket) {
            const auto self = weak.lock();
            // After cancel() the acceptor is closed and the aborted completion arrives here;
            // cancelled_ keeps it from reaching failed_.
            if (!self || self->cancelled_) return;
            if (error) {
                // Running out of descriptors or a peer that vanished mid-handshake is not the end
                // of the listener; anything else is.
                if (error == asio::error::connection_aborted) {
                    self->accept();
                    return;
                }
                // The pending peer stays readable, so accepting again at once would spin on the
                // same error until a descriptor is freed.
                if (error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
                    error.value() == EMFILE || error.value() == ENFILE || error.value() == ENOMEM) {
                    // Waits descriptorBackOff (100 ms) and then accepts again; cancel() aborts the
                    // wait, and its error skips the rearm.
                    self->backOff_.expires_after(descriptorBackOff);
                    self->backOff_.async_wait([weak = self->weak_from_this()](const asio::error_code& waited) {
                        const auto listener = weak.lock();
                        if (!waited && listener && !listener->cancelled_) listener->accept();
                    });
                    return;
                }
                // Any other error ends accepting: failed_ runs once and nothing is rearmed.
                self->failed_(socketError(error));
                return;
            }
            asio::error_code ignored;
            // Disables Nagle's delay so small writes go out at once; a failure leaves the default.
            socket.set_option(asio::ip::tcp::no_delay(true), ignored);
            self->accepted_(std::make_shared<AsioConnection>(std::move(socket)));
            self->accept();
        });
    }

    std::uint16_t port() const override { return port_; }

    void cancel() override {
        cancelled_ = true;
        asio::error_code ignored;
        backOff_.cancel();
        acceptor_.close(ignored);
    }

private:
    asio::ip::tcp::acceptor acceptor_;
    asio::steady_timer backOff_;
    Accepted accepted_;
    Failed failed_;
    std::uint16_t port_ = 0;
    bool cancelled_ = false;
};

}  // namespace

// open() may throw on the caller's thread before anything is queued, and the listener is then
// dropped with no callback run.
std::shared_ptr<TcpListener> TcpListener::create(const std::shared_ptr<SerialQueue>& queue, const std::string& address,
                                                 Accepted accepted, Failed failed) {
    auto listener = std::make_shared<AsioListener>(queue->impl().io, std::move(accepted), std::move(failed));
    listener->open(address);
    // The first accept is armed on the queue, like every later event.
    queue->post([listener] { listener->accept(); });
    return listener;
}

}  // namespace orvane::Net
