/*
 * Answers Unicode class questions through ICU character properties, upper-cases with the root
 * locale, and trims UTF-8 text at both ends by a class. Trimming decodes the text into scalars
 * with their byte offsets, moves inward from each end past the scalars the predicate drops, and
 * returns the bytes in between.
 */
#include "platform/core/CharacterClasses.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <vector>

#include "platform/core/Utf8.h"

namespace orvane::Unicode {

bool isPunctuation(char32_t scalar) noexcept { return u_ispunct(static_cast<UChar32>(scalar)) != 0; }

bool isWhitespaceOrNewline(char32_t scalar) noexcept { return u_isUWhiteSpace(static_cast<UChar32>(scalar)) != 0; }

bool isHorizontalWhitespace(char32_t scalar) noexcept {
    // The tab is named on its own because its general category is Cc, not Zs.
    return scalar == U'\t' || u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

bool isLetterOrNumber(char32_t scalar) noexcept {
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool isAlphabeticOrNumeric(char32_t scalar) noexcept {
    const auto c = static_cast<UChar32>(scalar);
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool hasNumericValue(char32_t scalar) noexcept {
    return u_getNumericValue(static_cast<UChar32>(scalar)) != U_NO_NUMERIC_VALUE;
}

std::string uppercased(std::string_view text) {
    // Ill-formed UTF-8 is returned as it is instead of being converted by ICU.
    if (!Utf8::isValid(text)) return std::string(text);
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps language-specific rules, such as the Turkish dotted I, out of the
    // result.
    s.toUpper(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

namespace {

template <class Drop>
std::string trimmed(std::string_view text, Drop drop) {
    // Byte offsets of each scalar's start, and the scalar; ill-formed text is left as it is.
    std::vector<std::pair<std::size_t, char32_t>> scalars;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t at = offset;
        const auto scalar = Utf8::next(text, offset);
        if (!scalar) return std::string(text);
        scalars.emplace_back(at, *scalar);
    }
    std::size_t first = 0, last = scalars.size();
    while (first < last && drop(scalars[first].second)) ++first;
    while (last > first && drop(scalars[last - 1].second)) --last;
    // Empty text, or text made only of dropped scalars, gives the empty string.
    if (first == last) return {};
    const std::size_t begin = scalars[first].first;
    // The span ends where the first trailing dropped scalar begins, or at the text's end: for "
    // ab." trimmed of punctuation and white space, scalars 2 and 3 stay, so bytes 2 to 4 give
    // "ab".
    const std::size_t end = last < scalars.size() ? scalars[last].first : text.size();
    return std::string(text.substr(begin, end - begin));
}

}  // namespace

std::string trimmedWhitespace(std::string_view text) { return trimmed(text, isWhitespaceOrNewline); }

std::string trimmedPunctuationAndWhitespace(std::string_view text) {
    return trimmed(text, [](char32_t c) { return isPunctuation(c) || isWhitespaceOrNewline(c); });
}

}  // namespace orvane::Unicode
