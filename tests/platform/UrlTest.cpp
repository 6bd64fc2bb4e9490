/*
 * Checks building file URLs from paths, reading the path back from a URL, and parsing that accepts
 * only absolute, already escaped URLs.
 */
#include <gtest/gtest.h>

#include "platform/core/Url.h"

using orvane::Url;

TEST(Url, FilePathsArePercentEncodedAndDecodedBack) {
    const struct {
        const char* path;
        const char* text;
    } cases[] = {
        {"/Volumes/A Card/clip.mov", "file:///Volumes/A%20Card/clip.mov"},
        {"/tmp/100%/x?#[]", "file:///tmp/100%25/x%3F%23%5B%5D"},
        {"/tmp/Caf\xC3\xA9/(1)+a=b;c,d@e:f~g", "file:///tmp/Caf%C3%A9/(1)+a=b;c,d@e:f~g"},
        {"/", "file:///"},
    };
    // Spaces, "%", "?", "#", brackets and non-ASCII bytes become uppercase %XX escapes, while "(",
    // ")", "+", "=", ";", ",", "@", ":" and "~" stay literal. Each result must parse back to an
    // equal Url.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Url url = Url::fileURL(c.path);
        EXPECT_EQ(url.text, c.text);
        EXPECT_EQ(url.path(), std::string(c.path));
        EXPECT_EQ(Url::parse(url.text), url);
    }
}

TEST(Url, PathDropsTrailingSeparatorAndHost) {
    EXPECT_EQ(Url{"file:///a/b/"}.path(), "/a/b");
    EXPECT_EQ(Url{"file://localhost/a%20b"}.path(), "/a b");
    EXPECT_EQ(Url{"file:/a"}.path(), "/a");
    // path() answers only for local files: a host other than localhost, another scheme, an escaped
    // NUL or a cut-short escape gives no path.
    EXPECT_FALSE(Url{"file://server/a"}.path());
    EXPECT_FALSE(Url{"https://example.com/a"}.path());
    EXPECT_FALSE(Url{"file:///a%00b"}.path());
    EXPECT_FALSE(Url{"file:///a%2"}.path());
}

TEST(Url, ParseAcceptsAbsoluteUrlsOnly) {
    for (const char* good : {"file:///x", "https://host:8080/a?b=c#d", "x-y.z+w:rest", "file:///a%20b"}) {
        SCOPED_TRACE(good);
        EXPECT_TRUE(Url::parse(good));
    }
    // A scheme must start with a letter, and the rest must already be escaped, so a raw space,
    // quote or non-ASCII byte is refused.
    for (const char* bad : {"", "/tmp/x", "relative/path", "file:///a b", "1http://x", ":x", "file:///a%zz", "file:///%4",
                            "file:///a\"b", "file:///caf\xC3\xA9"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Url::parse(bad));
    }
}
