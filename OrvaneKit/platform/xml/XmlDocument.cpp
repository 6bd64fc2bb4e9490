/*
 * XML text is parsed with libxml2 into a tree that XmlDocument owns and XmlElement views without
 * owning it. parse initialises the library once, reads the text without network access, entity
 * expansion or DTD loading, and refuses any document whose document type declares or references
 * anything. Elements handed out by root and childElements point into that tree, so they are usable
 * only while the document lives; select evaluates an XPath expression against the whole document.
 */
#include "platform/xml/XmlDocument.h"

#include "platform/core/Error.h"
#include "platform/xml/XmlParserError.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <climits>
#include <mutex>

namespace orvane {

namespace {

const xmlNode* asNode(const void* node) noexcept { return static_cast<const xmlNode*>(node); }

// A null libxml string reads as the empty string.
std::string fromXml(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

// The text of an element or attribute: its text descendants concatenated.
std::string contentOf(const xmlNode* node) {
    // xmlNodeGetContent returns a copy that the caller frees; a null result becomes the empty
    // string.
    xmlChar* content = xmlNodeGetContent(const_cast<xmlNode*>(node));
    std::string text = fromXml(content);
    xmlFree(content);
    return text;
}

struct DocFree {
    void operator()(xmlDoc* doc) const noexcept { xmlFreeDoc(doc); }
};
struct ContextFree {
    void operator()(xmlParserCtxt* context) const noexcept { xmlFreeParserCtxt(context); }
};

// A document type that only names the root element, with nothing declared inside or loaded from
// outside, defines no entity and is harmless.
bool bareDocumentType(const xmlDoc* doc) {
    // An external subset, or an internal one with an identifier or any declarations, refuses the
    // document; "<!DOCTYPE root>" alone passes.
    if (doc->extSubset) return false;
    const xmlDtd* dtd = doc->intSubset;
    return !dtd || (!dtd->ExternalID && !dtd->SystemID && !dtd->children);
}

struct XPathContextFree {
    void operator()(xmlXPathContext* context) const noexcept { xmlXPathFreeContext(context); }
};
struct XPathObjectFree {
    void operator()(xmlXPathObject* object) const noexcept { xmlXPathFreeObject(object); }
};

}  // namespace

struct XmlDocument::Impl {
    std::unique_ptr<xmlDoc, DocFree> doc;
};

XmlDocument::XmlDocument(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
XmlDocument::~XmlDocument() = default;
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;

XmlDocument XmlDocument::parse(std::string_view text) {
    static std::once_flag initialised;
    // call_once runs the initialisation exactly once even when parse is called from several
    // threads.
    std::call_once(initialised, [] { xmlInitParser(); });

    // xmlCtxtReadMemory takes the length as an int, so longer text is refused before the cast.
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        throw Error(parserErrorDomain, XML_ERR_INTERNAL_ERROR, "The XML document is too large to be parsed.");

    std::unique_ptr<xmlParserCtxt, ContextFree> context(xmlNewParserCtxt());
    if (!context) throw Error(parserErrorDomain, XML_ERR_NO_MEMORY, "The XML document could not be parsed.");
    // No XML_PARSE_NOENT (entities stay unexpanded), no DTDLOAD/DTDATTR/DTDVALID, no XINCLUDE.
    constexpr int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    std::unique_ptr<xmlDoc, DocFree> doc(xmlCtxtReadMemory(context.get(), text.data(), static_cast<int>(text.size()),
                                                           nullptr, "UTF-8", options));
    // A document returned for input that was not well formed is refused as well.
    if (!doc || !context->wellFormed) throw XmlParsing::parserError(context.get());
    // A document type could define entities; nothing we read needs one.
    if (!bareDocumentType(doc.get()))
        throw XmlParsing::documentTypeRefused();
    // A well-formed document with no root element still throws.
    if (!xmlDocGetRootElement(doc.get())) throw XmlParsing::parserError(context.get());
    auto impl = std::make_unique<Impl>();
    impl->doc = std::move(doc);
    return XmlDocument(std::move(impl));
}

std::optional<XmlElement> XmlDocument::root() const {
    const xmlNode* root = xmlDocGetRootElement(impl_->doc.get());
    if (!root) return std::nullopt;
    return XmlElement(root);
}

std::vector<std::string> XmlDocument::select(std::string_view xpath) const {
    std::unique_ptr<xmlXPathContext, XPathContextFree> context(xmlXPathNewContext(impl_->doc.get()));
    if (!context) throw Error(parserErrorDomain, XML_ERR_NO_MEMORY, "The XPath query could not be run.");
    const std::string expression(xpath);
    std::unique_ptr<xmlXPathObject, XPathObjectFree> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context.get()));
    if (!result) throw Error(parserErrorDomain, XML_ERR_INTERNAL_ERROR, "The XPath query " + expression + " is not valid.");
    std::vector<std::string> values;
    // A node set gives one string per node, in the set's order, and none when it is empty; a
    // number, boolean or string result gives exactly one string.
    if (result->type == XPATH_NODESET) {
        const xmlNodeSet* nodes = result->nodesetval;
        for (int i = 0; nodes && i < nodes->nodeNr; ++i) values.push_back(contentOf(nodes->nodeTab[i]));
    } else {
        xmlChar* text = xmlXPathCastToString(result.get());
        values.push_back(fromXml(text));
        xmlFree(text);
    }
    return values;
}

std::string XmlElement::localName() const { return fromXml(asNode(node_)->name); }

// Matching is by local name only, ignoring any namespace, and the first match wins; the value is
// the attribute's text children joined.
std::optional<std::string> XmlElement::attribute(std::string_view localName) const {
    for (const xmlAttr* attr = asNode(node_)->properties; attr; attr = attr->next) {
        if (fromXml(attr->name) != localName) continue;
        return contentOf(reinterpret_cast<const xmlNode*>(attr));
    }
    return std::nullopt;
}

std::vector<XmlElement> XmlElement::childElements() const {
    std::vector<XmlElement> children;
    // Text, comments and any other non-element children are skipped.
    for (const xmlNode* child = asNode(node_)->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE) children.push_back(XmlElement(child));
    return children;
}

std::string XmlElement::text() const { return contentOf(asNode(node_)); }

}  // namespace orvane
