/*
 * Normalises text for comparisons that ignore case, diacritics or both, always without the user's
 * locale. One fold removes case and diacritics by folding case, decomposing to NFD, dropping
 * non-spacing marks and recomposing to NFC. The other maps each code point through simple case
 * folding. Two equality tests compare such folds or ask a root-locale collator.
 */
#include "platform/core/Folding.h"

#include <algorithm>
#include <memory>

#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace orvane::Unicode {

std::string foldedCaseAndDiacritics(std::string_view text) {
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string roundTrip;
    source.toUTF8String(roundTrip);
    // Text that does not come back unchanged from UTF-8 to UTF-16 and back, such as ill-formed
    // UTF-8, is returned as given.
    if (roundTrip != text) return std::string(text);

    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // Both normalizers share one status, so a failure of either one stops here.
    if (U_FAILURE(status)) return std::string(text);
    // Fold case first: some folded letters decompose further ("ǅ" -> "dž").
    icu::UnicodeString folded(source);
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    const icu::UnicodeString decomposed = nfd->normalize(folded, status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        // For "Zoë" the decomposition is "zoe" followed by U+0308, a non-spacing mark, so the
        // result is "zoe".
        if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
        // Steps one or two UTF-16 units, so surrogate pairs stay whole.
        i += U16_LENGTH(c);
    }
    const icu::UnicodeString composed = nfc->normalize(bare, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

std::string foldedCase(std::string_view text) {
    // Card names are mostly ASCII: those need no table.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t at = 0; at < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        // U8_NEXT gives a negative code point for an ill-formed sequence.
        if (c < 0) return std::string(text);
        uint8_t encoded[U8_MAX_LENGTH];
        int32_t size = 0;
        UBool failed = false;
        U8_APPEND(encoded, size, U8_MAX_LENGTH, u_foldCase(c, U_FOLD_CASE_DEFAULT), failed);
        if (failed) return std::string(text);
        out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(size));
    }
    return out;
}

bool equalIgnoringCaseAndDiacritics(std::string_view a, std::string_view b) {
    return foldedCaseAndDiacritics(a) == foldedCaseAndDiacritics(b);
}

bool equalAtPrimaryStrength(std::string_view a, std::string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    // The collator is built anew on each call.
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !collator) return false;
    collator->setStrength(icu::Collator::PRIMARY);
    const auto text = [](std::string_view t) {
        return icu::UnicodeString::fromUTF8(icu::StringPiece(t.data(), static_cast<int32_t>(t.size())));
    };
    // A failure reported by compare also gives false.
    return collator->compare(text(a), text(b), status) == UCOL_EQUAL && U_SUCCESS(status);
}

}  // namespace orvane::Unicode
