#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// A document read for its elements alone: local names, attributes, element children and text,
// as XmlElement gives them, kept in a few flat tables instead of the parser's node tree. A
// manifest of hundreds of thousands of files reads in a fraction of the time and memory. No
// XPath; a document that declares a document type is refused.
class XmlTree {
public:
    class Element {
    public:
        // Valid while the tree lives.
        std::string_view localName() const noexcept;
        // The first attribute with this local name, entities and character references decoded.
        std::optional<std::string> attribute(std::string_view localName) const;
        // Element children only, in document order.
        std::vector<Element> childElements() const;
        // The first child element with this local name.
        std::optional<Element> firstChild(std::string_view localName) const;
        // All text inside the element, entities and character references decoded, not trimmed.
        std::string text() const;

    private:
        friend class XmlTree;
        Element(const XmlTree* tree, std::uint32_t index) noexcept : tree_(tree), index_(index) {}
        const XmlTree* tree_;
        std::uint32_t index_;
    };

    // Parses UTF-8 text. Throws orvane::Error as XmlDocument::parse does (domain
    // XmlDocument::parserErrorDomain, the parser's code and message) when the text is not a
    // well-formed document or declares a document type.
    static XmlTree parse(std::string_view text);

    ~XmlTree();
    XmlTree(XmlTree&&) noexcept;
    XmlTree& operator=(XmlTree&&) noexcept;

    // Nothing only for a document without a root element, which parse never returns.
    std::optional<Element> root() const;

    struct Tables;

private:
    explicit XmlTree(std::unique_ptr<Tables> tables) noexcept;
    std::unique_ptr<Tables> tables_;
};

}  // namespace orvane
