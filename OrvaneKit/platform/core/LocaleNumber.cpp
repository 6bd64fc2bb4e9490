/*
 * Formats a double with ICU's number formatter for the default locale, falling back to plain
 * fixed-point text when ICU reports an error.
 */
#include "platform/core/LocaleNumber.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <charconv>

namespace orvane {

std::string localizedDecimal(double value, int minFraction, int maxFraction) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = icu::number::NumberFormatter::withLocale(icu::Locale::getDefault())
                                        .precision(icu::number::Precision::minMaxFraction(minFraction, maxFraction))
                                        .formatDouble(value, status)
                                        .toString(status);
    std::string out;
    if (U_SUCCESS(status)) {
        text.toUTF8String(out);
        return out;
    }
    // The fallback uses a period and no grouping, rounded to maxFraction digits; it gives an empty
    // string only if the text does not fit the buffer.
    char digits[400];
    const auto done = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, maxFraction);
    return done.ec == std::errc() ? std::string(digits, done.ptr) : std::string();
}

}  // namespace orvane
