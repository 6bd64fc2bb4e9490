/*
 * Builds XmlTree from libxml2's SAX2 events instead of a node tree. startElement, endElement and
 * characters append to the flat Tables, which they reach through the parser context's _private
 * pointer. parse then checks what the parse left behind before handing the tables over. Elements
 * are indices into nodes, linked by first child, last child and next sibling, with the root at
 * index 0. Names and attributes are indices into their own tables, and each element's text is a
 * range of one shared string. The nameIds map and the open stack matter only while parsing.
 */
#include "platform/xml/XmlTree.h"

#include "platform/core/Error.h"
#include "platform/xml/XmlParserError.h"

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace orvane {

namespace {

// Index meaning no child or sibling; startElement stops the parse before a node index could reach
// it.
constexpr std::uint32_t noNode = std::numeric_limits<std::uint32_t>::max();

struct TreeNode {
    std::uint32_t name = 0;
    std::uint32_t firstChild = noNode;
    std::uint32_t lastChild = noNode;
    std::uint32_t nextSibling = noNode;
    // firstAttribute and attributeCount mark one contiguous run in the attributes table, written
    // together in startElement.
    std::uint32_t firstAttribute = 0;
    std::uint32_t attributeCount = 0;
    // The element's text is text[textBegin, textEnd): all character data between its tags.
    std::size_t textBegin = 0;
    std::size_t textEnd = 0;
};

struct TreeAttribute {
    std::uint32_t name = 0;
    // The value is values[valueBegin, valueBegin + valueLength), copied by length because the
    // parser gives it as begin and end pointers.
    std::size_t valueBegin = 0;
    std::size_t valueLength = 0;
};

}  // namespace

struct XmlTree::Tables {
    std::vector<std::string> names;
    std::vector<TreeNode> nodes;
    std::vector<TreeAttribute> attributes;
    std::string text;
    std::string values;

    // While parsing: names by the parser's interned pointer, and the elements still open.
    std::unordered_map<const xmlChar*, std::uint32_t> nameIds;
    std::vector<std::uint32_t> open;
    bool documentType = false;
    bool tooLarge = false;

    // Keyed by the parser's pointer, so a name the parser interns once gets one id. The id is its
    // index in names, so the third distinct name gets 2.
    std::uint32_t nameId(const xmlChar* name) {
        const auto [it, added] = nameIds.try_emplace(name, static_cast<std::uint32_t>(names.size()));
        if (added) names.emplace_back(reinterpret_cast<const char*>(name));
        return it->second;
    }
};

namespace {

XmlTree::Tables& tablesOf(void* context) {
    return *static_cast<XmlTree::Tables*>(static_cast<xmlParserCtxt*>(context)->_private);
}

void startElement(void* context, const xmlChar* localName, const xmlChar*, const xmlChar*, int, const xmlChar**,
                  int attributeCount, int, const xmlChar** attributes) {
    XmlTree::Tables& tables = tablesOf(context);
    // One below noNode, so every index stays distinct from the sentinel; tooLarge lets parse
    // report the stop as a size error.
    if (tables.nodes.size() >= noNode - 1) {
        tables.tooLarge = true;
        xmlStopParser(static_cast<xmlParserCtxt*>(context));
        return;
    }
    const auto index = static_cast<std::uint32_t>(tables.nodes.size());
    TreeNode node;
    node.name = tables.nameId(localName);
    node.firstAttribute = static_cast<std::uint32_t>(tables.attributes.size());
    node.attributeCount = static_cast<std::uint32_t>(attributeCount);
    // Five pointers an attribute: local name, prefix, namespace, value start, value end.
    for (int i = 0; i < attributeCount; ++i) {
        const xmlChar* const* attribute = attributes + 5 * i;
        const auto* begin = reinterpret_cast<const char*>(attribute[3]);
        const auto length = static_cast<std::size_t>(attribute[4] - attribute[3]);
        tables.attributes.push_back({tables.nameId(attribute[0]), tables.values.size(), length});
        tables.values.append(begin, length);
    }
    // An empty range at the current end of the text until endElement sets textEnd.
    node.textBegin = node.textEnd = tables.text.size();
    if (!tables.open.empty()) {
        TreeNode& parent = tables.nodes[tables.open.back()];
        // Appending through lastChild keeps document order without walking the sibling chain.
        if (parent.lastChild == noNode)
            parent.firstChild = index;
        else
            tables.nodes[parent.lastChild].nextSibling = index;
        parent.lastChild = index;
    }
    // Pushed only after the parent is linked, because a push could move the node the parent
    // reference points into.
    tables.nodes.push_back(node);
    tables.open.push_back(index);
}

void endElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    XmlTree::Tables& tables = tablesOf(context);
    if (tables.open.empty()) return;
    // textEnd is taken after the children have closed, so the range covers their text too. For
    // <a>x<b>y</b>z</a>, a gives "xyz" and b gives "y".
    tables.nodes[tables.open.back()].textEnd = tables.text.size();
    tables.open.pop_back();
}

void characters(void* context, const xmlChar* text, int length) {
    XmlTree::Tables& tables = tablesOf(context);
    // Text outside the root element (only white space can be there) belongs to no element.
    if (!tables.open.empty()) tables.text.append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

// Called as soon as a document type begins, before anything it declares: the parse ends there.
void internalSubset(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    tablesOf(context).documentType = true;
    xmlStopParser(static_cast<xmlParserCtxt*>(context));
}

// With no document type there are only the five predefined entities.
xmlEntityPtr predefinedEntity(void*, const xmlChar* name) { return xmlGetPredefinedEntity(name); }

// Reports the document as neither standalone nor having an internal or external subset.
int answerNo(void*) { return 0; }

struct ParserContextFree {
    void operator()(xmlParserCtxt* context) const noexcept { xmlFreeParserCtxt(context); }
};

}  // namespace

XmlTree::XmlTree(std::unique_ptr<Tables> tables) noexcept : tables_(std::move(tables)) {}
XmlTree::~XmlTree() = default;
XmlTree::XmlTree(XmlTree&&) noexcept = default;
XmlTree& XmlTree::operator=(XmlTree&&) noexcept = default;

XmlTree XmlTree::parse(std::string_view text) {
    // The parser's global initialisation runs once, however many threads parse.
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });

    // xmlCtxtReadMemory takes the length as an int.
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        throw Error(XmlDocument::parserErrorDomain, XML_ERR_INTERNAL_ERROR, "The XML document is too large to be parsed.");

    std::unique_ptr<xmlParserCtxt, ParserContextFree> context(xmlNewParserCtxt());
    if (!context || !context->sax)
        throw Error(XmlDocument::parserErrorDomain, XML_ERR_NO_MEMORY, "The XML document could not be parsed.");
    auto tables = std::make_unique<Tables>();
    // Room for the most the text can hold, so that the tables are not copied as they grow: no
    // element without a "<", no attribute without a "=". Room that is not used is never touched.
    std::size_t tags = 0, equals = 0;
    // For example "<a x='1'><b/></a>" counts three "<", which reserves three nodes for its two
    // elements.
    for (const char c : text) {
        tags += c == '<';
        equals += c == '=';
    }
    tables->nodes.reserve(tags);
    tables->attributes.reserve(equals);
    tables->text.reserve(text.size());
    tables->values.reserve(text.size());
    // The callbacks find the tables through this pointer, so it must be set before reading.
    context->_private = tables.get();
    // Only the events this reader keeps; no node tree, no messages printed.
    xmlSAXHandler& sax = *context->sax;
    // Clearing the handler leaves every other event unhandled. XML_SAX2_MAGIC selects the
    // namespace-aware element callbacks set below.
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = startElement;
    sax.endElementNs = endElement;
    sax.characters = characters;
    // Ignorable white space goes into the element text like any other character data.
    sax.ignorableWhitespace = characters;
    sax.internalSubset = internalSubset;
    sax.getEntity = predefinedEntity;
    sax.isStandalone = answerNo;
    sax.hasInternalSubset = answerNo;
    sax.hasExternalSubset = answerNo;
    // As XmlDocument reads, and with the predefined entities replaced (no other entity can exist),
    // so that attribute values arrive decoded.
    constexpr int options =
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA | XML_PARSE_NOENT;
    xmlDoc* document =
        xmlCtxtReadMemory(context.get(), text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", options);
    // Whatever document the call returns is freed at once; the result lives in the tables.
    if (document) xmlFreeDoc(document);
    // Checked first so that the cause of a stopped parse is reported rather than the parser's own
    // error.
    if (tables->documentType) throw XmlParsing::documentTypeRefused();
    if (tables->tooLarge)
        throw Error(XmlDocument::parserErrorDomain, XML_ERR_INTERNAL_ERROR, "The XML document is too large to be parsed.");
    // No element at all, or an element still open at the end, is reported as the parser's error.
    if (!context->wellFormed || tables->nodes.empty() || !tables->open.empty())
        throw XmlParsing::parserError(context.get());
    // Only parsing looks names up by the parser's pointers, and the parser is freed on return.
    tables->nameIds.clear();
    tables->open.shrink_to_fit();
    return XmlTree(std::move(tables));
}

std::optional<XmlTree::Element> XmlTree::root() const {
    if (tables_->nodes.empty()) return std::nullopt;
    // Index 0 is the first element started, the root. An Element keeps a pointer to this XmlTree
    // object, so it goes stale when the tree is moved from or destroyed.
    return Element(this, 0);
}

std::string_view XmlTree::Element::localName() const noexcept {
    return tree_->tables_->names[tree_->tables_->nodes[index_].name];
}

std::optional<std::string> XmlTree::Element::attribute(std::string_view localName) const {
    const Tables& tables = *tree_->tables_;
    const TreeNode& node = tables.nodes[index_];
    // A linear scan of this element's attributes; the first match wins, and its value is copied
    // out.
    for (std::uint32_t i = 0; i < node.attributeCount; ++i) {
        const TreeAttribute& attribute = tables.attributes[node.firstAttribute + i];
        if (tables.names[attribute.name] == localName)
            return tables.values.substr(attribute.valueBegin, attribute.valueLength);
    }
    return std::nullopt;
}

std::vector<XmlTree::Element> XmlTree::Element::childElements() const {
    std::vector<Element> children;
    const auto& nodes = tree_->tables_->nodes;
    for (std::uint32_t child = nodes[index_].firstChild; child != noNode; child = nodes[child].nextSibling)
        children.push_back(Element(tree_, child));
    return children;
}

std::optional<XmlTree::Element> XmlTree::Element::firstChild(std::string_view localName) const {
    const Tables& tables = *tree_->tables_;
    // Walks the sibling chain; the first match in document order wins.
    for (std::uint32_t child = tables.nodes[index_].firstChild; child != noNode; child = tables.nodes[child].nextSibling)
        if (tables.names[tables.nodes[child].name] == localName) return Element(tree_, child);
    return std::nullopt;
}

std::string XmlTree::Element::text() const {
    const Tables& tables = *tree_->tables_;
    const TreeNode& node = tables.nodes[index_];
    return tables.text.substr(node.textBegin, node.textEnd - node.textBegin);
}

}  // namespace orvane
