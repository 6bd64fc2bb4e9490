/*
 * Checks Sha256 and Sha512 against fixed expected digests for the empty text and "abc", and that
 * Sha256 fed in pieces, including an empty one, ends on the digest expected for the whole text.
 */
#include <gtest/gtest.h>

#include "platform/crypto/Sha.h"

#include <string_view>

namespace {

// Views the text's bytes without copying; the span is valid only while the text's storage lives,
// which for these literals is the whole run.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

TEST(Sha, KnownDigests) {
    EXPECT_EQ(orvane::Sha256::hex(bytesOf("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(orvane::Sha256::hex(bytesOf("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(orvane::lowerHex(orvane::Sha512::digest(bytesOf("abc"))),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

TEST(Sha, StreamingEqualsOneShot) {
    const std::string_view text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    orvane::Sha256 sha;
    sha.update(bytesOf(text.substr(0, 7)));
    // An update of zero bytes must leave the running state unchanged.
    sha.update(bytesOf(text.substr(7, 0)));
    sha.update(bytesOf(text.substr(7)));
    EXPECT_EQ(sha.finishHex(), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}
