#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace orvane {

// Streaming SHA-256. Feed any number of chunks, then finish once.
class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* bytes, std::size_t count);
    void update(std::span<const std::uint8_t> bytes) { update(bytes.data(), bytes.size()); }

    // The digest of everything fed; the state is spent afterwards.
    Digest finish();
    // The digest as 64 lower-case hexadecimal digits.
    std::string finishHex();

    static std::string hex(std::span<const std::uint8_t> bytes);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

namespace Sha512 {
using Digest = std::array<std::uint8_t, 64>;
Digest digest(std::span<const std::uint8_t> bytes);
}  // namespace Sha512

// Lower-case hexadecimal text of a byte string, two digits per byte in order.
std::string lowerHex(std::span<const std::uint8_t> bytes);

}  // namespace orvane
