/*
 * Checks that XmlDocument refuses a document type that declares elements or entities or names an
 * outside file, yet reads a bare DOCTYPE. It then checks XPath selection and the element view of
 * names, attributes and text.
 */
#include "platform/xml/XmlDocument.h"

#include "platform/core/Error.h"
#include "support/ThrownError.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(XmlDocument, RefusesDocumentTypesThatDeclareOrLoadAnythingEvenWhenTheCallerDoesNotLook) {
    const std::vector<std::string> documents = {
        "<!DOCTYPE r [<!ELEMENT r EMPTY>]><r/>",
        "<!DOCTYPE r [<!ENTITY e \"expanded\">]><r>&e;</r>",
        "<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r/>",
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><r>&x;</r>",
        "<!DOCTYPE r PUBLIC \"-//x//y\" \"http://127.0.0.1:9/r.dtd\"><r/>",
    };
    // The parse itself must throw with the parser's own error domain, even though its result is
    // discarded. This covers an internal subset as well as a SYSTEM or PUBLIC identifier.
    for (const auto& text : documents) {
        SCOPED_TRACE(text);
        const Error error = orvane::testing::thrownError([&] { (void)XmlDocument::parse(text); });
        EXPECT_STREQ(error.domain().c_str(), XmlDocument::parserErrorDomain);
    }
}

TEST(XmlDocument, ABareDocumentTypeIsReadAndAnswersXPath) {
    const auto document = XmlDocument::parse(
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fcpxml>\n<fcpxml version=\"1.10\"><a lane=\"1\">x</a><a lane=\"2\">y&amp;</a></fcpxml>");
    // select returns element text with entities decoded, attribute values in document order, and a
    // number for count(). No match gives an empty list, and a malformed expression throws Error.
    EXPECT_EQ(document.select("//a[@lane='2']"), std::vector<std::string>{"y&"});
    EXPECT_EQ(document.select("//a/@lane"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(document.select("count(//a)"), std::vector<std::string>{"2"});
    EXPECT_TRUE(document.select("//b").empty());
    EXPECT_THROW(document.select("//a["), Error);
}

TEST(XmlDocument, LocalNamesAttributesAndText) {
    const auto document = XmlDocument::parse(
        "<?xml version=\"1.0\"?><p:a xmlns:p=\"urn:p\" p:k=\"v&amp;w\"><!-- c --><?pi x?>t1<b>&#x41;<c>d</c></b>"
        "<![CDATA[<e>]]></p:a>");
    const auto root = document.root();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->localName(), "a");
    // Names lose their prefix, so the attribute p:k is found as "k", and the xmlns:p declaration
    // is no attribute. text() joins all descendant text, character references and CDATA, skipping
    // the comment and the instruction.
    EXPECT_EQ(root->attribute("k"), "v&w");
    EXPECT_EQ(root->attribute("p"), std::nullopt);
    ASSERT_EQ(root->childElements().size(), 1u);
    EXPECT_EQ(root->childElements()[0].localName(), "b");
    EXPECT_EQ(root->text(), "t1Ad<e>");
}

}  // namespace
}  // namespace orvane
