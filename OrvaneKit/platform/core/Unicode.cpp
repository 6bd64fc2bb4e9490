/*
 * Wraps ICU for normalization, canonical equality, general-category tests and locale collation.
 * Normalization first checks that the UTF-8 survives a round trip. Comparisons use a collator per
 * thread, made lazily for the default locale at secondary strength, with one variant for numeric
 * ordering and one without. Any ICU failure falls back to the input text or to byte order.
 */
#include "platform/core/Unicode.h"

#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <string_view>

namespace orvane::Unicode {

namespace {

std::string normalize(std::string_view text, bool compose) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer =
        compose ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // A text that is not valid UTF-8 turns into replacement characters; keep it as it was instead.
    std::string roundTrip;
    source.toUTF8String(roundTrip);
    if (roundTrip != text) return std::string(text);
    icu::UnicodeString result = normalizer->normalize(source, status);
    // Each ICU failure, here and when fetching the normalizer, returns the input unchanged, so
    // callers always get a string.
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    result.toUTF8String(out);
    return out;
}

// ICU collators are not safe for concurrent use through one instance; each thread keeps its own.
icu::Collator* collator(bool numeric) {
    // With two slots, the numeric and plain settings never overwrite each other; each is created
    // on first use in a thread and kept for that thread's lifetime.
    thread_local std::unique_ptr<icu::Collator> standard;
    thread_local std::unique_ptr<icu::Collator> plain;
    auto& slot = numeric ? standard : plain;
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        // The POSIX locale collates in byte order, which is not what a person expects; use the root order.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getName()).starts_with("en_US_POSIX") || std::string_view(locale.getLanguage()) == "c")
            locale = icu::Locale::getRoot();
        slot.reset(icu::Collator::createInstance(locale, status));
        // On failure the slot stays empty, so the next call in this thread tries again.
        if (U_FAILURE(status) || !slot) {
            slot.reset();
            return nullptr;
        }
        // Secondary strength weighs base letters and accents but not case, so "Clip" and "clip"
        // compare equal while "é" and "e" differ.
        slot->setStrength(icu::Collator::SECONDARY);
        slot->setAttribute(UCOL_NUMERIC_COLLATION, numeric ? UCOL_ON : UCOL_OFF, status);
    }
    return slot.get();
}

int compareWith(icu::Collator* c, std::string_view a, std::string_view b) {
    // Without a collator, plain byte order, mapped to -1, 0 or 1.
    if (c == nullptr) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r = c->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                              icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    return r == UCOL_LESS ? -1 : (r == UCOL_EQUAL ? 0 : 1);
}

}  // namespace

std::string nfc(std::string_view text) { return normalize(text, true); }
std::string nfd(std::string_view text) { return normalize(text, false); }

// The byte comparison spares two normalizations when the texts already match.
bool canonicallyEqual(std::string_view a, std::string_view b) { return a == b || nfc(a) == nfc(b); }

bool isLetterMarkOrNumber(char32_t scalar) noexcept {
    constexpr auto wanted = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & wanted) != 0;
}

int localizedStandardCompare(std::string_view a, std::string_view b) { return compareWith(collator(true), a, b); }

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    return compareWith(collator(false), a, b);
}

}  // namespace orvane::Unicode
