#include "platform/core/DateText.h"

#include <unicode/datefmt.h>
#include <unicode/unistr.h>

#include <memory>

namespace orvane::DateText {

// Formats a Date through an ICU date-time formatter; the result is empty text when ICU makes no
// formatter.
std::string mediumDateShortTime(Date date) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort));
    if (!format) return {};
    icu::UnicodeString text;
    // ICU takes milliseconds since the Unix epoch.
    format->format(date.unixSeconds() * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace orvane::DateText
