#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::NLEProjectExporter {

struct RationalRate;

// Products of frame counts and frame durations are taken in 128 bits, so no time text overflows.
__extension__ typedef __int128 Wide;

// Decimal text of a wide integer.
std::string decimal(Wide value);
void appendDecimal(std::string& out, Wide value);

// "0s" for 0 frames, else frames × num "/" den "s", never reduced.
std::string timeText(std::int64_t frames, std::int64_t num, std::int64_t den);
void appendTime(std::string& out, std::int64_t frames, std::int64_t num, std::int64_t den);

// Project text: "&" "<" ">" and the double quote become entities ("&" first); apostrophes stay.
// Characters XML 1.0 forbids, and bytes that are not UTF-8, are dropped: one of them would make
// the whole project unreadable.
std::string xmlEscaped(std::string_view text);
void appendEscaped(std::string& out, std::string_view text);

// <rate><timebase>24</timebase><ntsc>TRUE</ntsc></rate>
std::string rateElement(const RationalRate& rate);
std::string rateElement(std::int64_t timebase, bool ntsc);
void appendRateElement(std::string& out, const RationalRate& rate);

// Project text appended to one buffer: an indented line, name="value" attributes (as
// given, escaped, or a decimal) and <tag>text</tag> elements.
namespace ProjectXml {

inline void line(std::string& out, int indent, std::string_view text) {
    out.append(static_cast<std::size_t>(indent), ' ');
    out += text;
    out += '\n';
}

// name="…" with the value put down by `write`.
template <class Write>
void attribute(std::string& out, std::string_view name, Write write) {
    out += ' ';
    out += name;
    out += "=\"";
    write();
    out += '"';
}

inline void attr(std::string& out, std::string_view name, std::string_view value) {
    attribute(out, name, [&] { out += value; });
}

inline void escapedAttr(std::string& out, std::string_view name, std::string_view value) {
    attribute(out, name, [&] { appendEscaped(out, value); });
}

inline void numberAttr(std::string& out, std::string_view name, Wide value) {
    attribute(out, name, [&] { appendDecimal(out, value); });
}

// <tag>…</tag> with the text put down by `write`.
template <class Write>
void tagged(std::string& out, std::string_view tag, Write write) {
    out += '<';
    out += tag;
    out += '>';
    write();
    out += "</";
    out += tag;
    out += '>';
}

inline void element(std::string& out, std::string_view tag, Wide value) {
    tagged(out, tag, [&] { appendDecimal(out, value); });
}

inline void escapedElement(std::string& out, std::string_view tag, std::string_view text) {
    tagged(out, tag, [&] { appendEscaped(out, text); });
}

}  // namespace ProjectXml

}  // namespace orvane::NLEProjectExporter
