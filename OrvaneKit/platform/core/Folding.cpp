#include "platform/core/Folding.h"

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
    if (roundTrip != text) return std::string(text);

    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    // Fold case first: some folded letters decompose further ("ǅ" -> "dž").
    icu::UnicodeString folded(source);
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    const icu::UnicodeString decomposed = nfd->normalize(folded, status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
        i += U16_LENGTH(c);
    }
    const icu::UnicodeString composed = nfc->normalize(bare, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

bool equalIgnoringCaseAndDiacritics(std::string_view a, std::string_view b) {
    return foldedCaseAndDiacritics(a) == foldedCaseAndDiacritics(b);
}

bool equalAtPrimaryStrength(std::string_view a, std::string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !collator) return false;
    collator->setStrength(icu::Collator::PRIMARY);
    const auto text = [](std::string_view t) {
        return icu::UnicodeString::fromUTF8(icu::StringPiece(t.data(), static_cast<int32_t>(t.size())));
    };
    return collator->compare(text(a), text(b), status) == UCOL_EQUAL && U_SUCCESS(status);
}

}  // namespace orvane::Unicode
