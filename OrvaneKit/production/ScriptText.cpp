/*
 * Turns pasted or imported script text into ScriptLines. The text is split into rows at any
 * Unicode line break, and each row is trimmed of horizontal whitespace. Plain mode makes one line
 * per non-empty row. Fountain mode walks the rows keeping a pending paragraph, whether dialogue is
 * open and the current heading beat, and emits a line whenever a paragraph ends.
 */
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/CharacterClasses.h"
#include "platform/core/Utf8.h"
#include "production/ScriptCut.h"

namespace orvane::ScriptCut {
namespace {

// Line feed, carriage return, vertical tab, form feed, next line, and the line and paragraph
// separators.
bool isBreak(char32_t c) noexcept {
    return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// A carriage return directly before a line feed is one break, so files saved on Windows read like
// any other.
std::vector<std::string> rows(std::string_view text) {
    // Bytes that do not decode as UTF-8 stay in the row as they are. The last row is always
    // pushed, so empty text gives one empty row and text ending in a break gives a trailing empty
    // one.
    std::vector<std::string> out;
    std::string row;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t begin = offset;
        const auto scalar = Utf8::next(text, offset);
        if (scalar && isBreak(*scalar)) {
            if (*scalar == U'\r' && offset < text.size() && text[offset] == '\n') ++offset;
            out.push_back(std::move(row));
            row.clear();
        } else {
            row.append(text.substr(begin, offset - begin));
        }
    }
    out.push_back(std::move(row));
    return out;
}

// Keeps the span from the first to the last scalar that is not horizontal whitespace; undecodable
// bytes count as text, and a row of only spaces gives an empty string.
std::string trimmed(std::string_view row) {
    std::size_t first = 0;
    std::size_t last = row.size();
    std::size_t offset = 0;
    bool seenText = false;
    while (offset < row.size()) {
        const std::size_t begin = offset;
        const auto scalar = Utf8::next(row, offset);
        const bool space = scalar && Unicode::isHorizontalWhitespace(*scalar);
        if (!space) {
            if (!seenText) first = begin;
            seenText = true;
            last = offset;
        }
    }
    if (!seenText) return {};
    return std::string(row.substr(first, last - first));
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A forced scene heading is "." before a letter or digit; "...and then" is action.
bool forcedHeading(std::string_view row) {
    // A lone "." fails, and so does "..", because its second "." is punctuation.
    if (!startsWith(row, ".") || row.size() < 2) return false;
    std::size_t offset = 1;
    const auto next = Utf8::next(row, offset);
    if (!next) return false;
    if (*next < 0x80) return isAsciiAlnum(static_cast<char>(*next));
    // Beyond ASCII, anything but punctuation and space counts as a letter.
    return !Unicode::isPunctuation(*next) && !Unicode::isWhitespaceOrNewline(*next);
}

// Matches "#" rows, forced headings, or the listed prefixes in any letter case, so "int. kitchen"
// is a heading.
bool isHeading(std::string_view row) {
    if (startsWith(row, "#") || forcedHeading(row)) return true;
    const std::string upper = Unicode::uppercased(row);
    for (std::string_view prefix : {"INT.", "EXT.", "INT/EXT.", "I/E."})
        if (startsWith(upper, prefix)) return true;
    return false;
}

// Only "#" and "." rows lose those marks and spaces at both ends, so "## Act two." gives "Act two"
// while "INT. KITCHEN" stays whole.
std::string headingBeat(std::string_view row) {
    if (!startsWith(row, ".") && !startsWith(row, "#")) return std::string(row);
    auto strip = [](char c) { return c == '#' || c == '.' || c == ' '; };
    std::size_t first = 0;
    std::size_t last = row.size();
    while (first < last && strip(row[first])) ++first;
    while (last > first && strip(row[last - 1])) --last;
    return std::string(row.substr(first, last - first));
}

ScriptLine makeLine(std::string text, bool shot, std::optional<std::string> beat) {
    ScriptLine line;
    // Every call draws a new id, so importing the same text twice gives lines with different ids.
    line.id = Uuid::random();
    line.text = std::move(text);
    line.shot = shot;
    line.beat = std::move(beat);
    return line;
}

}  // namespace

std::vector<ScriptLine> lines(std::string_view text, bool shots, bool fountain) {
    std::vector<std::string> all = rows(text);
    for (auto& row : all) row = trimmed(row);
    std::vector<ScriptLine> out;
    if (!fountain) {
        for (auto& row : all)
            if (!row.empty()) out.push_back(makeLine(std::move(row), shots, std::nullopt));
        return out;
    }

    std::vector<std::string> paragraph;
    bool dialogue = false;
    std::optional<std::string> beat;
    auto emit = [&] {
        if (paragraph.empty()) return;
        std::string joined;
        for (std::size_t i = 0; i < paragraph.size(); ++i) {
            if (i) joined += ' ';
            joined += paragraph[i];
        }
        // Dialogue paragraphs are spoken lines unless everything is imported as shots, and any
        // other paragraph is a shot. The current beat goes on every line until the next heading.
        out.push_back(makeLine(std::move(joined), shots || !dialogue, beat));
        paragraph.clear();
    };

    std::size_t i = 0;
    if (!all.empty()) {
        // Only the first row can open a title page; it runs to the first empty row.
        std::string first;
        // Only ASCII capitals are lowered, so "Title:" and "TITLE:" both open a title page.
        for (char c : all[0].substr(0, 6)) first += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (first == "title:") {
            while (i < all.size() && !all[i].empty()) ++i;
            // Also skips the empty row that ends the title page.
            if (i < all.size()) ++i;
        }
    }
    for (; i < all.size(); ++i) {
        const std::string& row = all[i];
        if (row.empty()) {
            emit();
            dialogue = false;
        } else if (isHeading(row)) {
            emit();
            beat = headingBeat(row);
            dialogue = false;
        } else if (startsWith(row, "=") || startsWith(row, "[[") || startsWith(row, ">") || endsWith(row, " TO:") ||
                   startsWith(row, "(")) {
            // These rows are dropped without ending the paragraph, so the text on either side of
            // them joins into one line.
            continue;
        } else if (startsWith(row, "@")) {
            // A row starting with "@" opens dialogue and is not kept as text.
            emit();
            dialogue = true;
        } else if (paragraph.empty() && !dialogue && Unicode::uppercased(row) == row && i + 1 < all.size() &&
                   !all[i + 1].empty()) {
            // A character cue is an all-uppercase row outside dialogue, with no paragraph pending
            // and followed by a non-empty row. For example, "ANNA" then "Hello." makes "Hello."
            // one spoken line, and the cue itself is not kept.
            dialogue = true;
        } else {
            paragraph.push_back(row);
        }
    }
    // Flushes the paragraph still pending at the end of the text.
    emit();
    return out;
}

}  // namespace orvane::ScriptCut
