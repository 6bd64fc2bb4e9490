#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// One element of a parsed document; valid while its XmlDocument lives. Names are local names:
// prefixes and namespaces play no part.
class XmlElement {
public:
    std::string localName() const;
    // The first attribute with this local name.
    std::optional<std::string> attribute(std::string_view localName) const;
    // Element children only, in document order (text, comments and instructions skipped).
    std::vector<XmlElement> childElements() const;
    // All text inside the element, entities and character references decoded, not trimmed.
    std::string text() const;

private:
    friend class XmlDocument;
    explicit XmlElement(const void* node) noexcept : node_(node) {}
    const void* node_;
};

// A whole XML document, parsed without network access, without loading any DTD and without
// substituting entities; a document that declares a document type is refused, unless the
// declaration only names the root element (<!DOCTYPE fcpxml>).
class XmlDocument {
public:
    // Parses UTF-8 text. Throws orvane::Error (domain parserErrorDomain, the parser's code and
    // message) when the text is not a well-formed document.
    static XmlDocument parse(std::string_view text);

    ~XmlDocument();
    XmlDocument(XmlDocument&&) noexcept;
    XmlDocument& operator=(XmlDocument&&) noexcept;

    // Nothing only for a document without a root element, which parse never returns.
    std::optional<XmlElement> root() const;

    // The string value of every node an XPath 1.0 expression selects, in document order; one value
    // for an expression that yields a string, number or Boolean. Throws orvane::Error for an
    // expression that is not valid.
    std::vector<std::string> select(std::string_view xpath) const;

    static constexpr const char* parserErrorDomain = "Orvane.XML";

private:
    struct Impl;
    explicit XmlDocument(std::unique_ptr<Impl> impl) noexcept;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane
