/*
 * Computes the 64-bit XXH64 hash incrementally. update cuts input into 32-byte stripes for four
 * accumulator lanes and carries any partial stripe in buffer_ across calls. finalize merges the
 * lanes, or starts from the seed for short input, then mixes in the total length and the carried
 * tail bytes without changing any state. hex, hexText and hash format or wrap that result.
 */
#include "platform/crypto/XXHash64.h"

#include <bit>
#include <cstring>

namespace orvane {

namespace {

constexpr std::uint64_t prime1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t prime2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t prime3 = 0x165667B19E3779F9ull;
constexpr std::uint64_t prime4 = 0x85EBCA77C2B2AE63ull;
constexpr std::uint64_t prime5 = 0x27D4EB2F165667C5ull;

// read64 and read32 copy bytes without byte swapping, so the words match XXH64's little-endian
// definition only on little-endian hosts; this assertion stops the build anywhere else.
static_assert(std::endian::native == std::endian::little, "XXH64 reads little-endian words natively");

// memcpy reads a word from any byte address without an unaligned or type-punned load.
inline std::uint64_t read64(const std::uint8_t* p) noexcept {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline std::uint32_t read32(const std::uint8_t* p) noexcept {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One lane step: add the word times prime2, rotate left by 31, then multiply by prime1, all
// wrapping modulo 2^64.
inline std::uint64_t round(std::uint64_t lane, std::uint64_t word) noexcept {
    lane += word * prime2;
    lane = std::rotl(lane, 31);
    return lane * prime1;
}

// Folds a finished lane into the accumulator after giving it one more round from zero.
inline std::uint64_t merge(std::uint64_t acc, std::uint64_t lane) noexcept {
    acc ^= round(0, lane);
    return acc * prime1 + prime4;
}

// Consumes whole 32-byte stripes straight from the caller's memory; returns the bytes used.
inline std::size_t consumeStripes(std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3, std::uint64_t& v4,
                                  const std::uint8_t* p, std::size_t count) noexcept {
    const std::uint8_t* const start = p;
    // count & ~31 rounds down to a multiple of 32: for 70 bytes the limit is 64 bytes in, and 64
    // is returned, which leaves 6 bytes for the caller.
    const std::uint8_t* const limit = p + (count & ~std::size_t{31});
    std::uint64_t a = v1, b = v2, c = v3, d = v4;
    while (p < limit) {
        a = round(a, read64(p));
        b = round(b, read64(p + 8));
        c = round(c, read64(p + 16));
        d = round(d, read64(p + 24));
        p += 32;
    }
    v1 = a, v2 = b, v3 = c, v4 = d;
    return static_cast<std::size_t>(p - start);
}

}  // namespace

// The lane starts follow XXH64; v4 = seed - prime1 wraps around modulo 2^64 for a small seed.
XXHash64::XXHash64(std::uint64_t seed) noexcept
    : v1_(seed + prime1 + prime2), v2_(seed + prime2), v3_(seed), v4_(seed - prime1), seed_(seed) {}

void XXHash64::update(const void* bytes, std::size_t count) noexcept {
    if (count == 0) return;
    auto p = static_cast<const std::uint8_t*>(bytes);
    // total_ counts every byte ever fed, including bytes still buffered; finalize uses it for the
    // length term and to choose the long or short path.
    total_ += count;

    // A partial stripe from earlier calls is topped up first, and if it is still short of 32
    // bytes, everything stays buffered: for example, 20 buffered bytes plus 5 new ones make 25 and
    // the call returns.
    if (buffered_ > 0) {
        const std::size_t take = std::min<std::size_t>(count, 32 - static_cast<std::size_t>(buffered_));
        std::memcpy(buffer_.data() + buffered_, p, take);
        buffered_ += static_cast<int>(take);
        p += take;
        count -= take;
        if (buffered_ < 32) return;
        consumeStripes(v1_, v2_, v3_, v4_, buffer_.data(), 32);
        buffered_ = 0;
    }

    // The rest is read straight from the caller's memory in whole stripes, and fewer than 32
    // leftover bytes are buffered, so buffered_ stays within 0..31 between calls.
    const std::size_t used = consumeStripes(v1_, v2_, v3_, v4_, p, count);
    p += used;
    count -= used;
    if (count > 0) std::memcpy(buffer_.data(), p, count);
    buffered_ = static_cast<int>(count);
}

std::uint64_t XXHash64::finalize() const noexcept {
    std::uint64_t h;
    // The test uses total_ because any input of 32 or more bytes has already run through at least
    // one full stripe.
    if (total_ >= 32) {
        h = std::rotl(v1_, 1) + std::rotl(v2_, 7) + std::rotl(v3_, 12) + std::rotl(v4_, 18);
        h = merge(h, v1_);
        h = merge(h, v2_);
        h = merge(h, v3_);
        h = merge(h, v4_);
    } else {
        h = seed_ + prime5;
    }
    h += total_;

    // Only the buffered 0..31 bytes remain: they are taken as 8-byte words, then at most one
    // 4-byte word, then single bytes, so a 13-byte tail takes one of each.
    const std::uint8_t* p = buffer_.data();
    std::size_t left = static_cast<std::size_t>(buffered_);
    while (left >= 8) {
        h ^= round(0, read64(p));
        h = std::rotl(h, 27) * prime1 + prime4;
        p += 8;
        left -= 8;
    }
    if (left >= 4) {
        h ^= std::uint64_t{read32(p)} * prime1;
        h = std::rotl(h, 23) * prime2 + prime3;
        p += 4;
        left -= 4;
    }
    while (left > 0) {
        h ^= *p * prime5;
        h = std::rotl(h, 11) * prime1;
        ++p;
        --left;
    }

    // The final avalanche of xor-shifts and prime multiplies spreads every input bit across the
    // output.
    h ^= h >> 33;
    h *= prime2;
    h ^= h >> 29;
    h *= prime3;
    h ^= h >> 32;
    return h;
}

std::string XXHash64::hexText(std::uint64_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(16, '0');
    // Fills from the last digit backward, one nibble at a time, so the text always has 16 digits
    // with leading zeros: 0xAB gives 00000000000000ab.
    for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = digits[value & 0xF];
    return text;
}

std::string XXHash64::hex() const { return hexText(finalize()); }

std::string XXHash64::hash(std::span<const std::uint8_t> bytes, std::uint64_t seed) {
    XXHash64 state(seed);
    state.update(bytes);
    return state.hex();
}

}  // namespace orvane
