#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Error.h"
#include "platform/net/SerialQueue.h"

namespace orvane::Net {

// One accepted TCP connection. Every call and every completion happens on the queue it belongs to.
class TcpConnection {
public:
    virtual ~TcpConnection() = default;

    // Reads between 1 and `maxBytes` bytes. `complete` is true once the peer has finished sending.
    using Received = std::function<void(std::string bytes, bool complete, std::optional<Error> error)>;
    virtual void receive(std::size_t maxBytes, Received done) = 0;

    // Sends the whole buffer; the completion runs once the bytes are with the system (or failed).
    virtual void send(std::string bytes, std::function<void(std::optional<Error>)> done) = 0;

    // Closes the socket; pending completions run with an error. Harmless when repeated.
    virtual void cancel() = 0;

    // The peer's numeric address as it was when the connection was accepted (empty when unknown).
    virtual const std::string& remoteAddress() const noexcept = 0;
};

// A listening socket bound to one local IPv4 address and a port the system picks.
class TcpListener {
public:
    virtual ~TcpListener() = default;

    using Accepted = std::function<void(std::shared_ptr<TcpConnection>)>;
    using Failed = std::function<void(Error)>;

    // Binds `address` (numeric IPv4) only, on any port, and starts accepting on `queue`. Throws
    // orvane::Error with the system's errno when the address cannot be bound.
    static std::shared_ptr<TcpListener> create(const std::shared_ptr<SerialQueue>& queue, const std::string& address,
                                               Accepted accepted, Failed failed);

    virtual std::uint16_t port() const = 0;
    // Stops accepting. Only from the queue.
    virtual void cancel() = 0;

    // How long accepting pauses when the process or the system is out of descriptors: the
    // waiting peers stay in the backlog and are taken once descriptors are free again.
    static constexpr std::chrono::milliseconds descriptorBackOff{100};
};

}  // namespace orvane::Net
