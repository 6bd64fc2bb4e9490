/*
 * Splits text into words under three rules. spaced and lettersAndDigits both feed runs, which
 * walks scalars with Utf8::next and keeps the original bytes of each accepted scalar, so their
 * words are substrings of the input. folded first repairs, folds and lowercases the whole text,
 * then groups graphemes whose first scalar is alphabetic or numeric.
 */
#include "platform/core/Words.h"

#include "platform/core/CharacterClasses.h"
#include "platform/core/Folding.h"
#include "platform/core/Graphemes.h"
#include "platform/core/Lowercase.h"
#include "platform/core/Unicode.h"
#include "platform/core/Utf8.h"

#include <optional>

namespace orvane::Words {

namespace {

// Scalar by scalar: those `inWord` accepts (given nothing for an ill-formed byte) are kept
// together; the others end a word and are dropped.
template <class InWord>
std::vector<std::string> runs(std::string_view text, InWord inWord) {
    // Accepted bytes are added to current, and a rejected scalar flushes current only when it is
    // not empty, so a run of separators never yields empty words.
    std::vector<std::string> out;
    std::string current;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t start = offset;
        if (inWord(Utf8::next(text, offset))) {
            current.append(text.substr(start, offset - start));
        } else if (!current.empty()) {
            out.push_back(std::move(current));
            current.clear();
        }
    }
    // The last word has no separator after it, so it is flushed here.
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

}  // namespace

std::vector<std::string> spaced(std::string_view text) {
    // An ill-formed byte is not white space: it stays inside its word.
    return runs(text, [](std::optional<char32_t> s) { return !s || !Unicode::isWhitespaceOrNewline(*s); });
}

std::vector<std::string> lettersAndDigits(std::string_view text) {
    // Here an ill-formed byte, passed as nothing, always separates.
    return runs(text, [](std::optional<char32_t> s) { return s && Unicode::isLetterMarkOrNumber(*s); });
}

std::vector<std::string> folded(std::string_view text) {
    // Repairing first turns every ill-formed byte into U+FFFD, which is not alphabetic or numeric,
    // so such a byte can only separate words.
    const std::string lower = Unicode::lowercased(Unicode::foldedCaseAndDiacritics(Utf8::repaired(text)));
    std::vector<std::string> out;
    std::string current;
    for (const std::string_view grapheme : Unicode::graphemes(lower)) {
        std::size_t at = 0;
        const auto first = Utf8::next(grapheme, at);
        // Only the first scalar decides, so a letter followed by combining marks joins the word as
        // one whole grapheme.
        if (first && Unicode::isAlphabeticOrNumeric(*first)) {
            current += grapheme;
        } else if (!current.empty()) {
            out.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

}  // namespace orvane::Words
