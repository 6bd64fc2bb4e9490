#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace orvane {

// Streaming XXH64. A plain value: copies evolve independently. Feed chunks of any size;
// finalize() may be called at any time and feeding may go on after it.
class XXHash64 {
public:
    explicit XXHash64(std::uint64_t seed = 0) noexcept;

    void update(const void* bytes, std::size_t count) noexcept;
    void update(std::span<const std::uint8_t> bytes) noexcept { update(bytes.data(), bytes.size()); }

    std::uint64_t finalize() const noexcept;
    // 16 lower-case hexadecimal digits.
    std::string hex() const;

    static std::string hash(std::span<const std::uint8_t> bytes, std::uint64_t seed = 0);
    static std::string hexText(std::uint64_t value);

private:
    std::uint64_t v1_, v2_, v3_, v4_;
    std::uint64_t seed_;
    std::uint64_t total_ = 0;
    std::array<std::uint8_t, 32> buffer_{};
    int buffered_ = 0;
};

}  // namespace orvane
