#include "platform/xml/XmlText.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

TEST(XmlText, EscapesFourCharactersAndDropsWhatXmlCannotCarry) {
    using XmlText::escapedDroppingInvalid;
    EXPECT_EQ(escapedDroppingInvalid("Tom & \"Jerry\" <3 'ok'"), "Tom &amp; &quot;Jerry&quot; &lt;3 'ok'");
    EXPECT_EQ(escapedDroppingInvalid("&amp;"), "&amp;amp;");
    // NUL, other control characters, U+FFFE and bytes that are not UTF-8 would make the whole
    // document unreadable; tab, line feed and carriage return are allowed.
    EXPECT_EQ(escapedDroppingInvalid(std::string("a\0b\x01" "c\x1F\t\n\rd", 11)), "abc\t\n\rd");
    EXPECT_EQ(escapedDroppingInvalid("x\xEF\xBF\xBEy\xFFz\xC3"), "xyz");
    EXPECT_EQ(escapedDroppingInvalid("caf\xC3\xA9 \xF0\x9F\x8E\xAC"), "caf\xC3\xA9 \xF0\x9F\x8E\xAC");
}

TEST(XmlText, TheTwoEscapingRulesDifferOnlyInCarriageReturnsAndWhatXmlCannotCarry) {
    const std::string text("<a \"&\"\r\x01\xFF>", 10);
    EXPECT_EQ(XmlText::escaped(text), std::string("&lt;a &quot;&amp;&quot;&#13;\x01\xFF&gt;"));
    EXPECT_EQ(XmlText::escapedDroppingInvalid(text), "&lt;a &quot;&amp;&quot;\r&gt;");
}

}  // namespace
}  // namespace orvane
