/*
 * Wraps a compiled ICU regex pattern behind an implementation struct. make compiles the UTF-8
 * pattern once, and firstMatch converts the subject to UTF-16, finds the first match and returns
 * each group as UTF-8.
 */
#include "platform/core/Regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace orvane {

struct Regex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

Regex::Regex(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<Regex> Regex::make(std::string_view pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    const auto source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(source, 0, parseError, status));
    // A failed compile yields no Regex, so each Regex that make returns holds a compiled pattern.
    if (U_FAILURE(status) || !compiled) return std::nullopt;
    auto impl = std::make_unique<Impl>();
    impl->pattern = std::move(compiled);
    return Regex(std::move(impl));
}

std::optional<std::vector<std::string>> Regex::firstMatch(std::string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    const auto subject = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // A matcher per call: the compiled pattern is shared, matchers are not safe across threads.
    std::unique_ptr<icu::RegexMatcher> matcher(impl_->pattern->matcher(subject, status));
    if (U_FAILURE(status) || !matcher || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;
    std::vector<std::string> groups;
    // groupCount leaves out group 0, so the loop runs groupCount + 1 times: "(a)(b)?" against "xa"
    // gives {"a", "a", ""}.
    for (int32_t g = 0; g <= matcher->groupCount(); ++g) {
        std::string out;
        const icu::UnicodeString group = matcher->group(g, status);
        // A failure reading any one group discards the whole match.
        if (U_FAILURE(status)) return std::nullopt;
        group.toUTF8String(out);
        groups.push_back(std::move(out));
    }
    return groups;
}

}  // namespace orvane
