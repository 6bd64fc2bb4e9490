/*
 * Checks Base64 against the standard's known texts both ways, a round trip of all 256 byte values,
 * and that `decode` gives an empty result for malformed text.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/core/Base64.h"

using orvane::Bytes;
namespace Base64 = orvane::Base64;

TEST(Base64, KnownTextsBothWays) {
    const struct {
        const char* plain;
        const char* coded;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        const Bytes bytes(c.plain, c.plain + std::strlen(c.plain));
        EXPECT_EQ(Base64::encode(bytes), c.coded);
        EXPECT_EQ(Base64::decode(c.coded), bytes);
    }
}

TEST(Base64, EveryByteValueRoundTrips) {
    Bytes all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(255 - i));
    EXPECT_EQ(Base64::decode(Base64::encode(all)), all);
}

TEST(Base64, RefusesMalformedText) {
    // Missing padding, data after padding, line breaks, spaces, `-` from the URL-safe alphabet and
    // a leading or interior `=` are all refused.
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zg==Zg==", "Zm9v\n", "Zm 9", "Zm9-", "=Zm9", "Zm=v"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Base64::decode(bad));
    }
}
