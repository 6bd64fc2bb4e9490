/*
 * Checks that Unicode::graphemeOffset(text, count) gives the byte offset just past the first
 * `count` user-perceived characters, so a cut never splits a combining mark or a joined sequence,
 * and that a count beyond the text clamps to its size.
 */
#include <gtest/gtest.h>

#include "platform/core/Graphemes.h"

namespace orvane {
namespace {

TEST(GraphemeOffset, CutsBetweenUserPerceivedCharacters) {
    const std::string accented = "e\xCC\x81";                      // e + combining acute: one character
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9";  // man ZWJ woman: one character
    struct Case {
        std::string text;
        std::size_t count;
        std::size_t offset;
    };
    // Traced: `accented` is three bytes, so one character ends at 3 and two at 6; "abc" with count
    // 9 clamps to 3; empty text gives 0 for any count.
    const Case cases[] = {
        {"abc", 0, 0},
        {"abc", 2, 2},
        {"abc", 3, 3},
        {"abc", 9, 3},
        {accented + accented + "x", 1, 3},
        {accented + accented + "x", 2, 6},
        {family + "x", 1, family.size()},
        {"", 4, 0},
    };
    for (const auto& c : cases) {
        // Puts the text and count in any failure message, since one loop covers every case.
        SCOPED_TRACE(c.text + " / " + std::to_string(c.count));
        EXPECT_EQ(Unicode::graphemeOffset(c.text, c.count), c.offset);
    }
}

}  // namespace
}  // namespace orvane
