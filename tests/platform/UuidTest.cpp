/*
 * Checks the text form, parsing and random generation of Uuid.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/core/Uuid.h"

using orvane::Uuid;

TEST(Uuid, TextIsUpperCaseHyphenatedAndRoundTrips) {
    // Lowercase hex is accepted on input, but text() writes it back in uppercase.
    const auto parsed = Uuid::parse("0a1b2c3d-4e5f-4789-8abc-def012345678");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->text(), "0A1B2C3D-4E5F-4789-8ABC-DEF012345678");
    EXPECT_EQ(Uuid::parse(parsed->text()), parsed);
}

TEST(Uuid, RefusesMalformedText) {
    // Only 32 hex digits in hyphen-joined groups of 8, 4, 4, 4 and 12 are taken: no braces, other
    // separator, or missing or extra digit.
    for (const char* bad : {"", "0A1B2C3D4E5F47898ABCDEF012345678", "0A1B2C3D-4E5F-4789-8ABC-DEF01234567",
                            "0A1B2C3D-4E5F-4789-8ABC-DEF0123456789", "0A1B2C3D-4E5F-4789-8ABC_DEF012345678",
                            "GA1B2C3D-4E5F-4789-8ABC-DEF012345678", "{A1B2C3D-4E5F-4789-8ABC-DEF012345678}"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Uuid::parse(bad));
    }
}

TEST(Uuid, RandomIsVersion4AndDistinct) {
    std::set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        const Uuid u = Uuid::random();
        // The high four bits of byte 6 hold version 4, and the top two bits of byte 8 hold binary
        // 10. The set also needs Uuid to be ordered.
        EXPECT_EQ(u.bytes[6] >> 4, 4);
        EXPECT_EQ(u.bytes[8] >> 6, 2);
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 1000u);
}
