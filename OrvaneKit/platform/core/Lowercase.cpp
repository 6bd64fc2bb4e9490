/*
 * Lower-cases UTF-8 text by the root locale's rules, the same whatever the user's language.
 */
#include "platform/core/Lowercase.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace orvane::Unicode {

std::string lowercased(std::string_view text) {
    icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string roundTrip;
    source.toUTF8String(roundTrip);
    // A round trip that differs means invalid UTF-8, so the input is returned untouched.
    if (roundTrip != text) return std::string(text);
    std::string out;
    source.toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

}  // namespace orvane::Unicode
