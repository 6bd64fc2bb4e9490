/*
 * Computes a C4 ID: `id` hashes the bytes with SHA-512, and `encode` writes the digest as "c4"
 * followed by its value in base 58, most significant digit first, left-padded with "1" to 88
 * digits.
 */
#include "offload/C4Identifier.h"

#include "platform/crypto/Sha.h"

#include <vector>

namespace orvane::C4Identifier {

namespace {
// Base 58 without 0, I, O and l; digit value 0 is "1".
constexpr char charset[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
static_assert(sizeof charset - 1 == 58);
// 88 is the fewest base-58 digits that can hold any 512-bit number: 58^87 < 2^512 < 58^88.
constexpr std::size_t idDigits = 88;
}  // namespace

std::string id(std::span<const std::uint8_t> bytes) {
    const auto digest = Sha512::digest(bytes);
    return encode(digest);
}

std::string encode(std::span<const std::uint8_t> digest) {
    // Base-58 digits, least significant first, of the big-endian number the bytes spell.
    std::vector<std::uint8_t> digits;
    digits.reserve(idDigits);
    for (const std::uint8_t byte : digest) {
        unsigned carry = byte;
        for (auto& digit : digits) {
            // Multiplies the number so far by 256 and adds the byte. For bytes {1, 0}, this gives
            // 256 = 4·58 + 24, so the digits become [24, 4].
            carry += static_cast<unsigned>(digit) * 256;
            digit = static_cast<std::uint8_t>(carry % 58);
            carry /= 58;
        }
        while (carry > 0) {
            digits.push_back(static_cast<std::uint8_t>(carry % 58));
            carry /= 58;
        }
    }
    std::string text = "c4";
    // Leading zero bytes add no digits, so the missing high digits are filled with "1", the digit
    // for zero.
    if (digits.size() < idDigits) text.append(idDigits - digits.size(), charset[0]);
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) text.push_back(charset[*it]);
    return text;
}

}  // namespace orvane::C4Identifier
