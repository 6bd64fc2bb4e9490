/*
 * Wraps OpenSSL's EVP digest interface for SHA-256 and SHA-512 and formats digests as hex. Sha256
 * keeps an EVP_MD_CTX behind a private Context: the constructor creates and initialises it, update
 * feeds it, and finish reads it once. The move operations hand the context over. Sha512::digest
 * and Sha256::hex are one-shot helpers.
 */
#include "platform/crypto/Sha.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace orvane {

namespace {

// Failures here mean the library is unusable (out of memory, broken provider), not bad input.
void check(int ok, const char* what) {
    if (ok != 1) throw std::runtime_error(std::string("OpenSSL: ") + what + " failed");
}

}  // namespace

struct Sha256::Context {
    EVP_MD_CTX* md = nullptr;
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    context_->md = EVP_MD_CTX_new();
    // A null context is reported as bad_alloc. If the init step throws after this, Context's
    // destructor still frees the context when context_ is destroyed.
    if (!context_->md) throw std::bad_alloc();
    check(EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr), "SHA-256 init");
}

Sha256::~Sha256() = default;
// A moved-from Sha256 holds a null context_ and must not be updated or finished.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const void* bytes, std::size_t count) {
    // Empty chunks skip OpenSSL entirely, so a null pointer with a zero count is accepted.
    if (count == 0) return;
    check(EVP_DigestUpdate(context_->md, bytes, count), "SHA-256 update");
}

Sha256::Digest Sha256::finish() {
    Digest digest{};
    unsigned int length = 0;
    check(EVP_DigestFinal_ex(context_->md, digest.data(), &length), "SHA-256 final");
    return digest;
}

std::string Sha256::finishHex() {
    const Digest digest = finish();
    return lowerHex(digest);
}

std::string Sha256::hex(std::span<const std::uint8_t> bytes) {
    Sha256 sha;
    sha.update(bytes);
    return sha.finishHex();
}

Sha512::Digest Sha512::digest(std::span<const std::uint8_t> bytes) {
    Digest digest{};
    unsigned int length = 0;
    check(EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha512(), nullptr), "SHA-512");
    return digest;
}

std::string lowerHex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    // The text is presized to two characters per byte; for example byte 0x3A writes '3' then 'a'.
    std::string text(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0xF];
    }
    return text;
}

}  // namespace orvane
