#include "platform/xml/XmlTree.h"

#include "platform/core/Error.h"
#include "platform/xml/XmlDocument.h"
#include "support/ThrownError.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// An element as text, the same way from either reader: name, the attributes asked for, text,
// children.
template <typename E>
std::string described(const E& element) {
    std::string out = "<" + std::string(element.localName());
    for (const char* name : {"k", "action", "sequencenr", "p", "xmlns"})
        if (const auto value = element.attribute(name)) out += " " + std::string(name) + "=[" + *value + "]";
    out += " text=[" + element.text() + "]";
    for (const auto& child : element.childElements()) out += described(child);
    return out + ">";
}

// Whatever the node tree reads, the flat tables read alike: names without prefixes, decoded
// attributes and text, CDATA as text, comments and instructions skipped, white space kept.
TEST(XmlTree, ReadsWhatTheNodeTreeReads) {
    const std::vector<std::string> documents = {
        "<?xml version=\"1.0\"?><p:a xmlns:p=\"urn:p\" p:k=\"v&amp;w\"><!-- c --><?pi x?>t1<b>&#x41;<c>d</c></b>"
        "<![CDATA[<e>]]></p:a>",
        "<hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\">\n  <hashes>\n    <hash>\n      <path size=\"3\">  A/B "
        "&lt;1&gt;.mov </path>\n      <xxh64 action=\"f&#97;iled\">ABCDEF0123456789</xxh64>\n    </hash>\n"
        "    <hash><path>x<!-- in -->y</path><md5 k=\"&quot;&apos;\">z</md5></hash>\n  </hashes>\n</hashlist>\n",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r k=\"\xC3\xA9\">\xC3\xA9t\xC3\xA9</r>",
        "<r k=' a&#9;b\n c '>&#x1F600;<e/><e></e>\r\n</r>",
        "<r><a><b><c>deep</c></b> mid </a>tail</r>",
    };
    for (const auto& text : documents) {
        SCOPED_TRACE(text);
        const auto tree = XmlTree::parse(text);
        const auto document = XmlDocument::parse(text);
        ASSERT_TRUE(tree.root());
        EXPECT_EQ(described(*tree.root()), described(*document.root()));
    }
    const auto tree = XmlTree::parse("<r><a>1</a><b>2</b><a>3</a></r>");
    EXPECT_EQ(tree.root()->firstChild("a")->text(), "1");
    EXPECT_EQ(tree.root()->firstChild("c"), std::nullopt);
}

// A document that the node tree refuses is refused with the same error; any document type is
// refused before it can declare anything.
TEST(XmlTree, RefusesWhatTheNodeTreeRefusesAndEveryDocumentType) {
    const std::vector<std::string> malformed = {
        "", "<r>", "<r></s>", "<r>&undefined;</r>", "<r a=\"1\" a=\"2\"/>", "<r/><s/>", "text", "<r>\xFF</r>",
    };
    for (const auto& text : malformed) {
        SCOPED_TRACE(text);
        const Error expected = testing::thrownError([&] { (void)XmlDocument::parse(text); });
        const Error error = testing::thrownError([&] { (void)XmlTree::parse(text); });
        EXPECT_EQ(error.domain(), expected.domain());
        EXPECT_EQ(error.code(), expected.code());
        EXPECT_EQ(error.message(), expected.message());
    }
    for (const std::string text : {"<!DOCTYPE r><r/>", "<!DOCTYPE r [<!ENTITY e \"expanded\">]><r>&e;</r>",
                                   "<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r/>"}) {
        SCOPED_TRACE(text);
        const Error error = testing::thrownError([&] { (void)XmlTree::parse(text); });
        EXPECT_EQ(error.domain(), XmlDocument::parserErrorDomain);
        EXPECT_EQ(error.message(), "The XML document declares a document type, which is not accepted.");
    }
}

}  // namespace
}  // namespace orvane
