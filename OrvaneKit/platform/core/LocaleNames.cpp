#include "platform/core/LocaleNames.h"

#include <unicode/locid.h>
#include <unicode/uloc.h>

#include <array>

namespace orvane {

std::string localeDisplayName(const std::string& identifier) {
    if (identifier.empty()) return identifier;
    UErrorCode status = U_ZERO_ERROR;
    std::array<char, ULOC_FULLNAME_CAPACITY> canonical{};
    // Speech locales are language tags ("en-US"); ICU names its own form.
    uloc_forLanguageTag(identifier.c_str(), canonical.data(), static_cast<int32_t>(canonical.size()), nullptr, &status);
    if (U_FAILURE(status) || canonical[0] == '\0') return identifier;
    const icu::Locale locale(canonical.data());
    // A language ICU has no data for comes back as its code: not a name.
    const char* language = locale.getLanguage();
    if (!language || !*language) return identifier;
    icu::UnicodeString name;
    locale.getDisplayName(icu::Locale::getDefault(), name);
    std::string out;
    name.toUTF8String(out);
    icu::UnicodeString languageName;
    locale.getDisplayLanguage(icu::Locale::getDefault(), languageName);
    if (out.empty() || languageName == icu::UnicodeString::fromUTF8(language)) return identifier;
    return out;
}

}  // namespace orvane
