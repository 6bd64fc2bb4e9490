/*
 * Compares equal-length texts with OpenSSL's CRYPTO_memcmp; a length mismatch returns false at
 * once, so only the lengths can leak.
 */
#include "platform/crypto/ConstantTime.h"

#include <openssl/crypto.h>

namespace orvane::Crypto {

bool constantTimeEqual(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace orvane::Crypto
