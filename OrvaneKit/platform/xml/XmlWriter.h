#pragma once

#include <cassert>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/Decimal.h"
#include "platform/xml/XmlText.h"

namespace orvane {

// Writes an XML document into one buffer, element by element. An indented writer puts each
// element on a line of its own, two spaces a level in; a compact one writes the whole document as
// one run of text. Inside an indented document, `line` and `inlined` write a run of elements
// compactly: on a line of its own, or inside the current line.
//
//     w.start("asset").attr("id", id).escapedAttr("name", name).open();
//     w.start("media-rep").escapedAttr("src", url).empty();
//     w.close("asset");
class XmlWriter {
public:
    enum class Layout { indented, compact };

    explicit XmlWriter(Layout layout = Layout::indented) : compact_(layout == Layout::compact) {}
    // Goes on writing after what `text` holds.
    XmlWriter(Layout layout, std::string&& text) : out_(std::move(text)), compact_(layout == Layout::compact) {}

    // The start tag "<tag" at the level's indent; attributes follow, then open() or empty().
    XmlWriter& start(std::string_view tag) {
        indent();
        out_ += '<';
        out_ += tag;
        started_ = tag;
        return *this;
    }
    // name="value", the value as given: text that needs no escaping (identifiers, numbers, times).
    XmlWriter& attr(std::string_view name, std::string_view value) {
        return attrWith(name, [&] { out_ += value; });
    }
    // The value escaped as XmlText::escapedDroppingInvalid does.
    XmlWriter& escapedAttr(std::string_view name, std::string_view value) {
        return attrWith(name, [&] { XmlText::appendEscapedDroppingInvalid(out_, value); });
    }
    XmlWriter& numberAttr(std::string_view name, Wide value) {
        return attrWith(name, [&] { appendDecimal(out_, value); });
    }
    // name="…" with the value put down by `write` into buffer().
    template <class Write>
    XmlWriter& attrWith(std::string_view name, Write write) {
        out_ += ' ';
        out_ += name;
        out_ += "=\"";
        write();
        out_ += '"';
        return *this;
    }

    // Ends the start tag with ">"; what follows goes one level in until close().
    void open() {
        out_ += '>';
        endLine();
        ++depth_;
        open_.emplace_back(started_);
    }
    void open(std::string_view tag) { start(tag).open(); }
    // Ends the start tag with "/>".
    void empty() {
        out_ += "/>";
        endLine();
    }
    // Closes the innermost open element, named again for the reader.
    void close([[maybe_unused]] std::string_view tag) {
        assert(!open_.empty() && open_.back() == tag);
        close();
    }
    void close() {
        --depth_;
        indent();
        out_ += "</";
        out_ += open_.back();
        out_ += '>';
        endLine();
        open_.pop_back();
    }
    // Closes every element still open and hands over the document.
    std::string finish() {
        while (!open_.empty()) close();
        return take();
    }

    // <tag>text</tag>, the text escaped, as given, or a decimal.
    void text(std::string_view tag, std::string_view value) {
        element(tag, [&] { XmlText::appendEscapedDroppingInvalid(out_, value); });
    }
    void plain(std::string_view tag, std::string_view value) {
        element(tag, [&] { out_ += value; });
    }
    void number(std::string_view tag, Wide value) {
        element(tag, [&] { appendDecimal(out_, value); });
    }
    // <tag>…</tag> with the content put down by `write` into buffer().
    template <class Write>
    void element(std::string_view tag, Write write) {
        indent();
        out_ += '<';
        out_ += tag;
        out_ += '>';
        write();
        out_ += "</";
        out_ += tag;
        out_ += '>';
        endLine();
    }

    // Text that is already XML, at the level's indent.
    void raw(std::string_view text) {
        indent();
        out_ += text;
        endLine();
    }

    // What `write` puts down, compact, on a line of its own.
    template <class Write>
    void line(Write write) {
        indent();
        inlined(write);
        endLine();
    }
    // What `write` puts down, compact, inside the current line.
    template <class Write>
    void inlined(Write write) {
        const bool was = compact_;
        compact_ = true;
        write();
        compact_ = was;
    }
    // Ends the current line of an indented document.
    void endLine() {
        if (!compact_) out_ += '\n';
    }

    // Moves the indent of what follows by `levels`: a few elements of some written documents stand
    // at another indent than their nesting gives, and those keep the layout they always had.
    void shift(int levels) { depth_ += levels; }

    std::string& buffer() noexcept { return out_; }
    const std::string& text() const noexcept { return out_; }
    std::string take() noexcept { return std::move(out_); }
    void reserve(std::size_t bytes) { out_.reserve(bytes); }

private:
    void indent() {
        if (!compact_ && depth_ > 0) out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
    }

    std::string out_;
    std::vector<std::string> open_;  // the open elements, innermost last
    std::string_view started_;       // the start tag being written
    int depth_ = 0;
    bool compact_ = false;
};

}  // namespace orvane
